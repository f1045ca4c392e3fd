/*
 * Builds recordings of complete downloads through a private daemon and reduces virtual-reader APDU
 * logs to lists of commands. nthCommand and firstCommandOfTheTimeUpdate return indices into such
 * lists, and both return the list's size when nothing is found.
 */
#include "Recording.h"

#include "Files.h"
#include "Paths.h"
#include "PrivateDaemon.h"
#include "ScratchDirectory.h"

#include <stdexcept>

namespace e2e {
namespace {

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

Commands commandsOf(const std::filesystem::path& apduLog)
{
    Commands commands;
    for (const auto& line : testfiles::linesOf(apduLog))
        commands.push_back(line.substr(0, line.find(' ')));
    return commands;
}

Recording recordCompleteDownload(const std::string& control)
{
    const testfiles::ScratchDirectory scratch("e2e-recording");
    const auto apduLog = scratch.path() / "apdu.log";
    // The apdu-log line is appended directly to control, so a non-empty control must end with a
    // newline.
    const PrivateDaemon daemon({control + "apdu-log = " + apduLog.string() + "\n"});
    const auto run = daemon.runClient(paths::toolWithTestRoots(), scratch.path());
    if (run.exitStatus != 0)
        throw std::runtime_error("the recording download failed: " + run.err);
    // The download is read from data.ddd in the scratch directory, which is the tool's working
    // directory.
    return {commandsOf(apduLog), testfiles::readBytes(scratch.path() / "data.ddd")};
}

std::size_t nthCommand(const Commands& commands, const std::string& prefix, std::size_t n, std::size_t from)
{
    for (std::size_t i = from; i < commands.size(); ++i) {
        // n is decremented only when the prefix matches, so with n of 1 the first match is
        // returned. An n of 0 wraps around and so never returns a match.
        if (startsWith(commands[i], prefix) && --n == 0)
            return i;
    }
    return commands.size();
}

// The download selects 05 0E to read the previous download's time; the time update selects it, right after
// selecting its application, to write.
std::size_t firstCommandOfTheTimeUpdate(const Commands& commands)
{
    // Starting at 1 keeps i - 1 valid. The index returned is of the command just before the 05 0E
    // select, the application select.
    for (std::size_t i = 1; i + 1 < commands.size(); ++i) {
        if (startsWith(commands[i], command::SELECT_CARD_DOWNLOAD) && startsWith(commands[i + 1], command::UPDATE_BINARY))
            return i - 1;
    }
    return commands.size();
}

} // namespace e2e

// The card pulled out part way through a download: the run fails, says why,
// and leaves the previous download and the card's stamp alone unless the new
// file was already in place.

#include "DaemonTest.h"
#include "ExpectedDownload.h"
#include "FileHelpers.h"
#include "ScratchDirectory.h"
#include "SimulatedDriverCard.h"

#include <gmock/gmock.h>

#include <functional>
#include <ostream>

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Commands = std::vector<std::string>;


const std::string SELECT_ACTIVITIES = "00a4020c020504";
const std::string PERFORM_HASH = "802a9000";
const std::string COMPUTE_SIGNATURE = "002a9e9a80";
const std::string READ_BINARY = "00b0";
const std::string UPDATE_BINARY = "00d6";

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Index of the n-th (1-based) command starting with the prefix, from index `from` on.
std::size_t nthCommand(const Commands& commands, const std::string& prefix, std::size_t n, std::size_t from = 0)
{
    for (std::size_t i = from; i < commands.size(); ++i) {
        if (startsWith(commands[i], prefix) && --n == 0)
            return i;
    }
    return commands.size();
}

// The commands of a complete download with the same card, and the file it wrote.
struct Recording {
    Commands commands;
    std::vector<std::uint8_t> download;
};

Recording recordCompleteDownload()
{
    const ScratchDirectory scratch("e2e-recording");
    const auto apduLog = scratch.path() / "apdu.log";
    const PrivateDaemon daemon({controlText({"apdu-log = " + apduLog.string()})});
    const auto run = daemon.runClient({paths::TOOL.string()}, scratch.path());
    if (run.exitStatus != 0)
        throw std::runtime_error("the recording download failed: " + run.err);
    Recording recording;
    for (const auto& line : linesOf(apduLog))
        recording.commands.push_back(line.substr(0, line.find(' ')));
    recording.download = readBytes(scratch.path() / "data.ddd");
    return recording;
}

struct RemovalCase {
    const char* name;
    // Index of the first command that no longer reaches the card.
    std::function<std::size_t(const Commands&)> firstLostCommand;
    bool newFileAlreadyInPlace;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RemovalCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class CardRemovalTest : public DaemonTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(CardRemovalTest, failsAndKeepsThePreviousStateUnlessTheFileWasInPlace)
{
    const auto recording = recordCompleteDownload();
    const auto lost = GetParam().firstLostCommand(recording.commands);
    ASSERT_LT(lost, recording.commands.size()) << "no such command in the download";
    const ScratchDirectory workingDirectory("e2e-removal");
    writeBytes(workingDirectory.path() / "data.ddd", PREVIOUS_DOWNLOAD);
    const PrivateDaemon daemon({controlText({"remove-after = " + std::to_string(lost)})});

    const auto run = runTool(daemon, workingDirectory.path());

    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_THAT(run.err, HasSubstr("zizu_rav::ScardNoCardError"));
    EXPECT_THAT(run.err, HasSubstr("SCardTransmit"));
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("Download OK")));
    EXPECT_THAT(directoryEntries(workingDirectory.path()), ElementsAre("data.ddd"));
    const auto expectedFile = GetParam().newFileAlreadyInPlace ? recording.download : PREVIOUS_DOWNLOAD;
    EXPECT_TRUE(readBytes(workingDirectory.path() / "data.ddd") == expectedFile);
    daemon.reinsertCard(0, "");
    EXPECT_EQ(daemon.lastDownloadTime(), lastDownloadTimeOf(simcard::SimulatedDriverCard()));
}

INSTANTIATE_TEST_SUITE_P(
    PullPoints, CardRemovalTest,
    ::testing::Values(
        RemovalCase{"afterOpeningTheApplication", [](const Commands&) -> std::size_t { return 1; }, false},
        RemovalCase{"atTheFirstHash", [](const Commands& c) { return nthCommand(c, PERFORM_HASH, 1); }, false},
        RemovalCase{"partWayThroughTheActivityFile",
                    [](const Commands& c) { return nthCommand(c, READ_BINARY, 3, nthCommand(c, SELECT_ACTIVITIES, 1)); },
                    false},
        RemovalCase{"atTheActivitySignature",
                    [](const Commands& c) {
                        return nthCommand(c, COMPUTE_SIGNATURE, 1, nthCommand(c, SELECT_ACTIVITIES, 1));
                    },
                    false},
        RemovalCase{"atTheFinalTimeUpdate", [](const Commands& c) { return nthCommand(c, UPDATE_BINARY, 1); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e

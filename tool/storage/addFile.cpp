/*
 * Stages the bytes once, then tries numbered names in turn, renaming the staged file only onto a
 * name nothing holds. It then flushes the directory so the new entry survives a crash.
 */
#include "storage/addFile.h"

#include <cerrno>
#include <filesystem>

#include "storage/DownloadFileNames.h"
#include "storage/StagedFile.h"
#include "storage/StopSignals.h"

namespace {

constexpr std::size_t MAX_CHOICES = 9999;

std::string choiceIn(const std::string& directory, const std::string& stem, std::size_t choice,
                     const std::string& extension)
{
    return (std::filesystem::path(directory) / numberedDownloadName(stem, choice, extension)).string();
}

} // namespace

std::string addFile(const std::string& directory, const std::string& stem, const std::vector<std::uint8_t>& bytes,
                    const std::string& extension)
{
    // The first choice's name only places the temporary file beside it and heads failure messages;
    // the loop below picks the real name.
    StagedFile staged("addFile", choiceIn(directory, stem, 1, extension), bytes);
    throwIfStopRequested(); // the staged file goes with the exception; nothing else has been touched
    for (std::size_t choice = 1; choice <= MAX_CHOICES; ++choice) {
        const std::string path = choiceIn(directory, stem, choice, extension);
        if (staged.moveToNew(path)) {
            if (!syncDirectoryOf(path)) {
                staged.fail("cannot flush its directory to disk", errno);
            }
            return path;
        }
        // EEXIST means this number is taken, so the next is tried; any other error ends the run.
        if (errno != EEXIST) {
            staged.fail("cannot rename the temporary file to a free name", errno);
        }
    }
    staged.fail("no free name", EEXIST);
}

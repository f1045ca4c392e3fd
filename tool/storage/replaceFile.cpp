#include "storage/replaceFile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "storage/DownloadFileNames.h"
#include "storage/StagedFile.h"
#include "storage/StopSignals.h"
#include "storage/fileCalls.h"

namespace {

using Clock = std::chrono::system_clock;

constexpr std::size_t MAX_CHOICES = 9999;

// FAT has no hard links (EPERM); others say so in their own words.
bool meansNoHardLinks(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
}

// The modification time of the regular file at `path`; nothing when there is none to keep.
std::optional<Clock::time_point> earlierDownloadTime(const std::string& path, const StagedFile& staged)
{
    struct stat status{};
    if (FILE_CALL(lstat)(path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        staged.fail("cannot look at the file already there", errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    const auto since1970 = std::chrono::seconds(status.st_mtim.tv_sec);
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(since1970));
}

// The first free kept name that the earlier download could be hard-linked to; nothing without hard links here.
std::optional<std::string> linkAside(const std::string& path, Clock::time_point modified, const StagedFile& staged)
{
    for (std::size_t choice = 1; choice <= MAX_CHOICES; ++choice) {
        const std::string name = keptDownloadName(path, modified, choice);
        if (FILE_CALL(link)(path.c_str(), name.c_str()) == 0) {
            return name;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (meansNoHardLinks(errno)) {
            return std::nullopt;
        }
        staged.fail("cannot keep the file already there", errno);
    }
    staged.fail("no free name to keep the file already there", EEXIST);
}

std::string renameAside(const std::string& path, Clock::time_point modified, const StagedFile& staged)
{
    for (std::size_t choice = 1; choice <= MAX_CHOICES; ++choice) {
        const std::string name = keptDownloadName(path, modified, choice);
        if (FILE_CALL(renameat2)(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
            return name;
        }
        if (errno != EEXIST) {
            staged.fail("cannot keep the file already there", errno);
        }
    }
    staged.fail("no free name to keep the file already there", EEXIST);
}

// Puts the earlier file back as it was when the new one cannot take its place. When that fails too, says where
// the earlier file is now and why it stayed there.
using Undo = std::function<std::optional<std::string>()>;

std::string reason(int error)
{
    return std::generic_category().message(error);
}

Undo removeExtraName(const std::string& path, const std::string& linked)
{
    return [&path, &linked]() -> std::optional<std::string> {
        if (FILE_CALL(unlink)(linked.c_str()) == 0) {
            return std::nullopt;
        }
        const int error = errno;
        return "the earlier download stays at " + path + " and also at " + linked + " (cannot remove that name: "
            + reason(error) + ")";
    };
}

Undo renameBack(const std::string& path, const std::string& renamed)
{
    return [&path, &renamed]() -> std::optional<std::string> {
        if (FILE_CALL(rename)(renamed.c_str(), path.c_str()) == 0) {
            return std::nullopt;
        }
        const int error = errno;
        return "the earlier download is now at " + renamed + ", nothing at " + path + " (cannot rename it back: "
            + reason(error) + ")";
    };
}

void moveIntoPlace(StagedFile& staged, const std::string& path, const Undo& undo)
{
    if (!staged.moveOver(path)) {
        const int error = errno;
        const std::string step = "cannot rename the temporary file over it";
        const auto stranded = undo();
        staged.fail(stranded ? *stranded + "; " + step : step, error);
    }
    if (!syncDirectoryOf(path)) {
        staged.fail("cannot flush its directory to disk", errno);
    }
}

} // namespace

std::optional<std::string> replaceFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    StagedFile staged("replaceFile", path, bytes);
    throwIfStopRequested(); // the staged file goes with the exception; nothing else has been touched
    const auto modified = earlierDownloadTime(path, staged);
    if (!modified) {
        moveIntoPlace(staged, path, [] { return std::nullopt; });
        return std::nullopt;
    }
    if (const auto linked = linkAside(path, *modified, staged)) {
        moveIntoPlace(staged, path, removeExtraName(path, *linked));
        return linked;
    }
    const std::string renamed = renameAside(path, *modified, staged);
    moveIntoPlace(staged, path, renameBack(path, renamed));
    return renamed;
}

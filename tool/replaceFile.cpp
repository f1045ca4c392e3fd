#include "replaceFile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DownloadFileNames.h"
#include "StagedFile.h"
#include "fileCalls.h"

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
    if (::lstat(path.c_str(), &status) != 0) {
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

// `undo` puts the earlier file back as it was when the new one cannot take its place.
void moveIntoPlace(StagedFile& staged, const std::string& path, const std::function<void()>& undo)
{
    if (!staged.moveOver(path)) {
        const int error = errno;
        undo();
        staged.fail("cannot rename the temporary file over it", error);
    }
    if (!syncDirectoryOf(path)) {
        staged.fail("cannot flush its directory to disk", errno);
    }
}

} // namespace

std::optional<std::string> replaceFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    StagedFile staged("replaceFile", path, bytes);
    const auto modified = earlierDownloadTime(path, staged);
    if (!modified) {
        moveIntoPlace(staged, path, [] {});
        return std::nullopt;
    }
    if (const auto linked = linkAside(path, *modified, staged)) {
        moveIntoPlace(staged, path, [&linked] { ::unlink(linked->c_str()); });
        return linked;
    }
    const std::string renamed = renameAside(path, *modified, staged);
    moveIntoPlace(staged, path, [&] { ::rename(renamed.c_str(), path.c_str()); });
    return renamed;
}

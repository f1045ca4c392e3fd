#include "storage/StagedFile.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "storage/fileCalls.h"
#include "storage/newFileMode.h"

namespace {

// An open descriptor that closes itself unless closed explicitly, where the result counts.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (fd >= 0) {
            FILE_CALL(close)(fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd; }

    bool close()
    {
        const int result = FILE_CALL(close)(std::exchange(fd, -1));
        return result == 0;
    }

private:
    int fd;
};

// A write may take fewer bytes than offered (signal, quota, file size limit); go on until all are written.
bool writeAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t result = FILE_CALL(write)(fd, bytes.data() + written, bytes.size() - written);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result < 0) {
            return false;
        }
        if (result == 0) {
            errno = EIO; // no progress and no reason given
            return false;
        }
        written += static_cast<std::size_t>(result);
    }
    return true;
}

// The step that failed, or null when the content is on disk; errno tells why.
const char* failedStepOfWriting(FileDescriptor& fd, const std::vector<std::uint8_t>& bytes)
{
    if (FILE_CALL(fchmod)(fd.get(), newFileMode()) != 0) {
        return "cannot set the mode of the temporary file";
    }
    if (!writeAll(fd.get(), bytes)) {
        return "cannot write the temporary file";
    }
    if (FILE_CALL(fsync)(fd.get()) != 0) {
        return "cannot flush the temporary file to disk";
    }
    if (!fd.close()) {
        return "cannot close the temporary file";
    }
    return nullptr;
}

} // namespace

StagedFile::StagedFile(std::string caller, std::string target, const std::vector<std::uint8_t>& bytes)
    : caller(std::move(caller)),
      target(std::move(target)),
      name(this->target + ".XXXXXX")
{
    // A child process started later must not inherit the descriptor.
    FileDescriptor fd(FILE_CALL(mkostemp)(name.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        fail("cannot create a temporary file beside it", errno);
    }
    if (const char* step = failedStepOfWriting(fd, bytes)) {
        const int error = errno;
        FILE_CALL(unlink)(name.c_str()); // the destructor does not run for an object never constructed
        fail(step, error);
    }
}

StagedFile::~StagedFile()
{
    if (!moved) {
        FILE_CALL(unlink)(name.c_str());
    }
}

bool StagedFile::moveOver(const std::string& path)
{
    moved = FILE_CALL(rename)(name.c_str(), path.c_str()) == 0;
    return moved;
}

bool StagedFile::moveToNew(const std::string& path)
{
    moved = FILE_CALL(renameat2)(AT_FDCWD, name.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
    return moved;
}

void StagedFile::fail(const std::string& step, int error) const
{
    throw std::system_error(error, std::generic_category(), caller + "(): Cannot write " + target + ": " + step);
}

bool syncDirectoryOf(const std::string& path)
{
    const std::filesystem::path directory = std::filesystem::path(path).parent_path();
    FileDescriptor fd(
        FILE_CALL(open)(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0 && FILE_CALL(fsync)(fd.get()) == 0;
}

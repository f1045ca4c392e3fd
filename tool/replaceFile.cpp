#include "replaceFile.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void failStep(const std::string& path, const std::string& step)
{
    throw std::system_error(errno, std::generic_category(), "replaceFile(): Cannot write " + path + ": " + step);
}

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
            ::close(fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd; }

    bool close()
    {
        const int result = ::close(std::exchange(fd, -1));
        return result == 0;
    }

private:
    int fd;
};

// The temporary file beside the target; removed on destruction unless it has been renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target)
        : name(target + ".XXXXXX"),
          descriptor(::mkstemp(name.data()))
    {
        if (descriptor.get() < 0) {
            failStep(target, "cannot create a temporary file beside it");
        }
    }
    ~TemporaryFile()
    {
        if (!renamed) {
            ::unlink(name.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return descriptor.get(); }
    bool close() { return descriptor.close(); }

    bool renameTo(const std::string& target)
    {
        renamed = ::rename(name.c_str(), target.c_str()) == 0;
        return renamed;
    }

private:
    std::string name;
    FileDescriptor descriptor;
    bool renamed = false;
};

// A write may take fewer bytes than offered (signal, quota, file size limit); go on until all are written.
bool writeAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(fd, bytes.data() + written, bytes.size() - written);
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

// mkstemp makes the file private; give it the mode a newly created file would have had.
mode_t creationMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool syncDirectory(const std::string& path)
{
    const std::filesystem::path directory = std::filesystem::path(path).parent_path();
    FileDescriptor fd(::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

} // namespace

void replaceFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    TemporaryFile temporary(path);
    if (::fchmod(temporary.fd(), creationMode()) != 0) {
        failStep(path, "cannot set the mode of the temporary file");
    }
    if (!writeAll(temporary.fd(), bytes)) {
        failStep(path, "cannot write the temporary file");
    }
    if (::fsync(temporary.fd()) != 0) {
        failStep(path, "cannot flush the temporary file to disk");
    }
    if (!temporary.close()) {
        failStep(path, "cannot close the temporary file");
    }
    if (!temporary.renameTo(path)) {
        failStep(path, "cannot rename the temporary file over it");
    }
    if (!syncDirectory(path)) {
        failStep(path, "cannot flush its directory to disk");
    }
}

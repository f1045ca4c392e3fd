/*
 * Reads a small regular file through one descriptor, with each refusal returned as a message
 * instead of thrown. readBoundedFile opens the path and checks type and size on the open
 * descriptor with fstat. It then has readUpTo read one byte more than the bound, so a file that
 * grew after the check is still refused. Descriptor owns the file descriptor and closes it on
 * every return path.
 */
#include "BoundedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace merlocard::verifier {
namespace {

// Holds the descriptor and closes it on destruction; copying is deleted so one descriptor is never
// closed twice.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    ~Descriptor()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd; }

private:
    int fd;
};

std::string cannotRead(int error)
{
    return "cannot read the file: " + std::generic_category().message(error);
}

// Up to `size` bytes; fewer only at the end of the file.
std::variant<Bytes, std::string> readUpTo(int fd, std::size_t size)
{
    Bytes bytes(size);
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::read(fd, bytes.data() + filled, size - filled);
        // A read interrupted by a signal is retried rather than reported as a failure.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return cannotRead(errno);
        }
        // End of file ends the loop early; the buffer is then cut to the bytes actually read.
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

} // namespace

std::variant<Bytes, std::string> readBoundedFile(const std::filesystem::path& path, std::size_t bound)
{
    // O_NONBLOCK keeps opening a FIFO from waiting for a writer, and O_CLOEXEC keeps the
    // descriptor out of programs started with exec.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        return cannotRead(errno);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return cannotRead(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return "not a regular file";
    }
    // The size from fstat refuses a file that is already too large before any byte is read.
    if (static_cast<std::uintmax_t>(status.st_size) > bound) {
        return "too large for a root (" + std::to_string(status.st_size) + " bytes)";
    }
    // Reading bound + 1 bytes shows growth after fstat: getting more than bound bytes means the
    // file is too large, even though st_size passed.
    auto bytes = readUpTo(file.get(), bound + 1);
    if (const auto* read = std::get_if<Bytes>(&bytes); read && read->size() > bound) {
        return "too large for a root (more than " + std::to_string(bound) + " bytes)";
    }
    return bytes;
}

} // namespace merlocard::verifier

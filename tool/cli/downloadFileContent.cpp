/*
 * Reads a whole card download file into memory within a bound. checkIsAFileToRead rejects anything
 * but a regular file no larger than MAX_DOWNLOAD_FILE_SIZE. boundedContent then reads until end of
 * file or one byte past the bound, which catches a file that grew after fstat. Every refusal is an
 * UnreadableFile with a short reason.
 */
#include "cli/downloadFileContent.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string errorText(int error)
{
    return std::generic_category().message(error);
}

// Closes itself.
class OpenFile {
public:
    explicit OpenFile(const std::string& path)
        : fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC))
    {
        if (fd < 0) {
            throw UnreadableFile("cannot read: " + errorText(errno));
        }
    }
    ~OpenFile() { ::close(fd); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int get() const { return fd; }

private:
    int fd;
};

std::string tooLargeText()
{
    return "is larger than any card download can be (more than " + std::to_string(MAX_DOWNLOAD_FILE_SIZE)
        + " bytes)";
}

// The file's size as fstat gives it.
std::size_t checkIsAFileToRead(int fd)
{
    struct stat status{};
    if (::fstat(fd, &status) != 0) {
        throw UnreadableFile("cannot look at it: " + errorText(errno));
    }
    if (S_ISDIR(status.st_mode)) {
        throw UnreadableFile("is a directory");
    }
    if (S_ISFIFO(status.st_mode)) {
        throw UnreadableFile("is a FIFO, not a file");
    }
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
        throw UnreadableFile("is a device, not a file");
    }
    if (!S_ISREG(status.st_mode)) {
        throw UnreadableFile("is not a regular file");
    }
    if (static_cast<std::uintmax_t>(status.st_size) > MAX_DOWNLOAD_FILE_SIZE) {
        throw UnreadableFile(tooLargeText());
    }
    return static_cast<std::size_t>(status.st_size);
}

// Reading one byte more than the bound tells a file that grew past it since fstat.
std::vector<std::uint8_t> boundedContent(int fd, std::size_t size)
{
    constexpr std::size_t LIMIT = MAX_DOWNLOAD_FILE_SIZE + 1;
    // One byte over the fstat size, so growth shows without a further resize. An empty file still
    // gets a one-byte buffer.
    std::vector<std::uint8_t> bytes(size + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() == LIMIT) {
                break;
            }
            // Doubles, capped at LIMIT: an fstat size of 100 reads into 101, then 202, and so on.
            bytes.resize(std::min(bytes.size() * 2, LIMIT));
        }
        const ssize_t result = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result < 0) {
            throw UnreadableFile("cannot read: " + errorText(errno));
        }
        if (result == 0) {
            // A file of exactly MAX_DOWNLOAD_FILE_SIZE bytes ends here with got equal to the
            // bound, which is accepted.
            break;
        }
        got += static_cast<std::size_t>(result);
    }
    // got can pass the bound only by reaching LIMIT, that is, the file holds more than the bound.
    if (got > MAX_DOWNLOAD_FILE_SIZE) {
        throw UnreadableFile(tooLargeText());
    }
    bytes.resize(got);
    return bytes;
}

} // namespace

std::vector<std::uint8_t> downloadFileContent(const std::string& path)
{
    const OpenFile file(path);
    return boundedContent(file.get(), checkIsAFileToRead(file.get()));
}

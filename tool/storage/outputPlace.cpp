/*
 * Works out where a download goes and shows, before the card is touched, that a new file can be
 * made there.
 */
#include "storage/outputPlace.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

std::string outputDirectoryOf(const std::string& output)
{
    std::error_code notADirectory;
    // An error such as a missing path makes is_directory false through the error_code, so `output`
    // counts as a file name. A bare name has an empty parent, read as ".".
    if (std::filesystem::is_directory(output, notADirectory)) {
        return output;
    }
    const std::filesystem::path parent = std::filesystem::path(output).parent_path();
    return parent.empty() ? "." : parent.string();
}

void checkTakesNewFiles(const std::string& directory)
{
    std::string probe = (std::filesystem::path(directory) / ".driver-card-download-probe.XXXXXX").string();
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "Cannot write a download into " + directory);
    }
    ::close(fd);
    ::unlink(probe.c_str());
}

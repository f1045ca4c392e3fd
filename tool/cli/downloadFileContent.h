#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Larger than any download of a driver card can be: each of its at most 40 files is under 32 KiB (a card reads
// with 15-bit offsets), and the whole stays far below 4 MiB.
inline constexpr std::size_t MAX_DOWNLOAD_FILE_SIZE = 4 * 1024 * 1024;

// A file that is not read as a download; the message says why ("is a directory").
class UnreadableFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bytes of the regular file at `path`, at most MAX_DOWNLOAD_FILE_SIZE of them. Opened without blocking, so
// that a FIFO or a device never holds the caller; judged by what the open descriptor is, so that a file swapped
// after a look at its name cannot get past; never read beyond the bound.
std::vector<std::uint8_t> downloadFileContent(const std::string& path);

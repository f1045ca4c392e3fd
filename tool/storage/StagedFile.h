#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

// New content for `target`, written whole to a temporary file beside it and flushed to disk, waiting to be
// renamed into place. Removed on destruction unless it has been moved into place.
class StagedFile {
public:
    // `caller` and `target` start every failure message. Throws std::system_error with the failing step's errno.
    StagedFile(std::string caller, std::string target, const std::vector<std::uint8_t>& bytes);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Over whatever is at `path`; false with errno set when that fails.
    bool moveOver(const std::string& path);
    // Only to a name that is free; false with errno set (EEXIST when taken).
    bool moveToNew(const std::string& path);

    // The errno of a failed step, as the exception the caller throws.
    [[noreturn]] void fail(const std::string& step, int error) const;

private:
    std::string caller;
    std::string target;
    std::string name;
    bool moved = false;
};

// Makes the entries of the directory holding `path` durable.
bool syncDirectoryOf(const std::string& path);

#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A fresh directory that is the working directory while this object lives; removed afterwards.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return directory; }
    // Names of the entries in it, sorted.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path previous;
    std::filesystem::path directory;
};

// Names of the entries of `directory`, sorted.
std::vector<std::string> entriesOf(const std::filesystem::path& directory);
std::vector<std::uint8_t> readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

} // namespace testsupport

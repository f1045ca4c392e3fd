#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testfiles {

// Both throw std::runtime_error when the file cannot be read or written whole.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// Names of the directory's entries, sorted.
std::vector<std::string> directoryEntries(const std::filesystem::path& directory);
std::vector<std::string> linesOf(const std::filesystem::path& path);

} // namespace testfiles

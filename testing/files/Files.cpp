/*
 * Small file helpers for tests: whole-file binary read and write that throw on failure, a sorted
 * listing of a directory, and a text file read as lines.
 */
#include "Files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testfiles {

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    // Reads to end of file byte by byte without skipping whitespace; an empty file gives an empty
    // vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    // Truncation replaces any earlier contents.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open or a short write both leave the stream failed, so this one check reports
    // either.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> directoryEntries(const std::filesystem::path& directory)
{
    std::vector<std::string> names;
    // directory_iterator gives entries in no fixed order, hence the sort.
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> linesOf(const std::filesystem::path& path)
{
    // A file that cannot be opened yields no lines rather than an error; getline drops each '\n'
    // and keeps a last line that lacks one.
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace testfiles

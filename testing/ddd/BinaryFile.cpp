/*
 * Reads a whole file as bytes and throws runtime_error naming the path when it cannot be opened or
 * the stream goes bad while reading.
 */
#include "BinaryFile.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ddd {

Bytes readBinaryFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path.string());
    }
    Bytes content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return content;
}

} // namespace ddd

/*
 * Splits a root key file into key identifier, modulus and exponent at fixed offsets, refusing any
 * file whose size is not exactly the sum of the three.
 */
#include "RootKey.h"

#include "BinaryFile.h"

#include <string>

namespace ddd {
namespace {

constexpr std::size_t IDENTIFIER_SIZE = 8;
constexpr std::size_t MODULUS_SIZE = 128;
constexpr std::size_t EXPONENT_SIZE = 8;

// Precondition: offset + size lies within bytes; parseRootKey ensures this by checking the total
// size first.
Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t size)
{
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
    return Bytes(begin, begin + static_cast<std::ptrdiff_t>(size));
}

} // namespace

PublicKey parseRootKey(const Bytes& bytes)
{
    constexpr std::size_t SIZE = IDENTIFIER_SIZE + MODULUS_SIZE + EXPONENT_SIZE;
    if (bytes.size() != SIZE) {
        throw InvalidRootKey("root key must be " + std::to_string(SIZE) + " bytes, got " + std::to_string(bytes.size()));
    }
    // The three fields start at offsets 0, 8 and 136 within the 144 bytes.
    return {slice(bytes, 0, IDENTIFIER_SIZE), slice(bytes, IDENTIFIER_SIZE, MODULUS_SIZE),
            slice(bytes, IDENTIFIER_SIZE + MODULUS_SIZE, EXPONENT_SIZE)};
}

PublicKey readRootKeyFile(const std::filesystem::path& path)
{
    return parseRootKey(readBinaryFile(path));
}

} // namespace ddd

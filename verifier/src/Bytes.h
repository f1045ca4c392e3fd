/*
 * Defines the byte vector and view types, plus helpers that read big-endian numbers and eight-byte
 * key identifiers from a view. None of these helpers checks the view's length, so callers must
 * pass at least 2, 4 or 8 bytes.
 */
#pragma once

#include "verifier/KeyIdentifier.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace merlocard::verifier {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Big-endian numbers, as everything in the download and the certificates is stored.
inline std::uint16_t bigEndian16(ByteView bytes)
{
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

inline std::uint32_t bigEndian32(ByteView bytes)
{
    // Each byte is widened to 32 bits before shifting, so bytes[0] << 24 never shifts into an
    // int's sign bit; for example, 00 00 01 00 gives 256.
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16
        | static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

inline KeyIdentifier keyIdentifierOf(ByteView eightBytes)
{
    KeyIdentifier identifier{};
    // Only the first eight bytes are copied, and any bytes after them are ignored.
    std::copy_n(eightBytes.begin(), identifier.size(), identifier.begin());
    return identifier;
}

// Lowercase, no separators.
std::string hexText(ByteView bytes);

} // namespace merlocard::verifier

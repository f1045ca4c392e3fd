/*
 * Extracts the command APDU from a PIN verify block: the little-endian length stored in bytes 15
 * to 18 selects that many bytes after the 19-byte header.
 */
#include "PinVerifyBlock.h"

#include <cstddef>
#include <cstdint>

namespace vreader {
namespace {

constexpr std::size_t HEADER_SIZE = 19;
constexpr std::size_t DATA_LENGTH_OFFSET = 15;

std::size_t littleEndianDataLength(const simcard::Bytes& block)
{
    std::uint32_t length = 0;
    for (std::size_t i = 4; i-- > 0;)
        length = length << 8 | block[DATA_LENGTH_OFFSET + i];
    return length;
}

} // namespace

std::optional<simcard::Bytes> commandOfPinVerifyBlock(const simcard::Bytes& block)
{
    if (block.size() < HEADER_SIZE)
        return std::nullopt;
    const auto length = littleEndianDataLength(block);
    // The subtraction cannot wrap because the size was checked above; bytes beyond the stated
    // length are ignored.
    if (length == 0 || length > block.size() - HEADER_SIZE)
        return std::nullopt;
    const auto data = block.begin() + HEADER_SIZE;
    return simcard::Bytes(data, data + static_cast<std::ptrdiff_t>(length));
}

} // namespace vreader

/*
 * Appends to one owned byte vector through chained calls. Wider integers are built from u8 and
 * u16, so every value comes out most significant byte first.
 */
#include "ByteWriter.h"

#include <algorithm>

namespace simcard {

ByteWriter& ByteWriter::u8(std::uint8_t value)
{
    buffer.push_back(value);
    return *this;
}

ByteWriter& ByteWriter::u16(std::uint16_t value)
{
    return u8(static_cast<std::uint8_t>(value >> 8)).u8(static_cast<std::uint8_t>(value));
}

ByteWriter& ByteWriter::u24(std::uint32_t value)
{
    // Writes only the low three bytes: 0x00123456 gives 12 34 56, and the top byte is dropped.
    return u8(static_cast<std::uint8_t>(value >> 16)).u16(static_cast<std::uint16_t>(value));
}

ByteWriter& ByteWriter::u32(std::uint32_t value)
{
    return u16(static_cast<std::uint16_t>(value >> 16)).u16(static_cast<std::uint16_t>(value));
}

ByteWriter& ByteWriter::bytes(std::span<const std::uint8_t> values)
{
    buffer.insert(buffer.end(), values.begin(), values.end());
    return *this;
}

ByteWriter& ByteWriter::text(std::string_view value, std::size_t width)
{
    // text("DE", 4) writes 'D', 'E' and two spaces; longer text is cut to width bytes, so exactly
    // width bytes are always added.
    const auto kept = value.substr(0, std::min(width, value.size()));
    buffer.insert(buffer.end(), kept.begin(), kept.end());
    buffer.insert(buffer.end(), width - kept.size(), ' ');
    return *this;
}

ByteWriter& ByteWriter::zeros(std::size_t count)
{
    buffer.insert(buffer.end(), count, 0);
    return *this;
}

} // namespace simcard

/*
 * Reads 8-, 16- and 32-bit big-endian fields from a borrowed record after a range check, and
 * writes 16- and 32-bit values as big-endian bytes; both directions convert through the byteorder
 * functions.
 */
#include "BigEndian.h"

#include <cstring>

#include "byteorder.h"

namespace merlocard {

const std::uint8_t* BigEndianReader::field(std::size_t offset, std::size_t fieldSize) const
{
    // at() on the field's first and last byte: the standard range error, before anything is read.
    record.at(offset);
    record.at(offset + fieldSize - 1);
    // The pointer stays valid only while the borrowed vector is neither resized nor destroyed.
    return record.data() + offset;
}

std::uint8_t BigEndianReader::u8(std::size_t offset) const
{
    return *field(offset, 1);
}

std::uint16_t BigEndianReader::u16(std::size_t offset) const
{
    return byteorder_be_to_u16_native(field(offset, 2));
}

std::uint32_t BigEndianReader::u32(std::size_t offset) const
{
    return byteorder_be_to_u32_native(field(offset, 4));
}

void appendBigEndian16(std::vector<std::uint8_t>& bytes, std::uint16_t value)
{
    // The converted value's bytes lie high byte first in memory, so 0x1234 appends 12 34 on any
    // host.
    const std::uint16_t image = byteorder_ne_to_u16_be(value);
    std::uint8_t field[sizeof image];
    std::memcpy(field, &image, sizeof image);
    bytes.insert(bytes.end(), field, field + sizeof field);
}

std::array<std::uint8_t, 4> bigEndian32(std::uint32_t value)
{
    // 0x01020304 gives the array 01 02 03 04.
    const std::uint32_t image = byteorder_ne_to_u32_be(value);
    std::array<std::uint8_t, 4> field{};
    std::memcpy(field.data(), &image, sizeof image);
    return field;
}

} // namespace merlocard

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Big-endian fields of card records and download files, read and written through the byteorder functions.
namespace merlocard {

// Reads fields of a record. Every read checks that the whole field lies inside the record first, so a short
// record fails with std::out_of_range before anything past its end is read.
class BigEndianReader {
public:
    explicit BigEndianReader(const std::vector<std::uint8_t>& record)
        : record(record)
    {
    }

    std::size_t size() const { return record.size(); }
    bool holds(std::size_t offset, std::size_t fieldSize) const
    {
        return offset <= record.size() && fieldSize <= record.size() - offset;
    }

    std::uint8_t u8(std::size_t offset) const;
    std::uint16_t u16(std::size_t offset) const;
    std::uint32_t u32(std::size_t offset) const;

private:
    const std::uint8_t* field(std::size_t offset, std::size_t fieldSize) const;

    const std::vector<std::uint8_t>& record;
};

void appendBigEndian16(std::vector<std::uint8_t>& bytes, std::uint16_t value);
std::array<std::uint8_t, 4> bigEndian32(std::uint32_t value);

} // namespace merlocard

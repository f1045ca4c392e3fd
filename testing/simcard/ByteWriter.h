#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace simcard {

// Appends big-endian numbers and fixed-width text to a growing record.
class ByteWriter {
public:
    ByteWriter& u8(std::uint8_t value);
    ByteWriter& u16(std::uint16_t value);
    ByteWriter& u24(std::uint32_t value);
    ByteWriter& u32(std::uint32_t value);
    ByteWriter& bytes(std::span<const std::uint8_t> values);
    // The text, cut or padded with spaces to exactly width bytes.
    ByteWriter& text(std::string_view value, std::size_t width);
    ByteWriter& zeros(std::size_t count);

    std::size_t size() const { return buffer.size(); }
    std::vector<std::uint8_t> take() { return std::move(buffer); }

private:
    std::vector<std::uint8_t> buffer;
};

} // namespace simcard

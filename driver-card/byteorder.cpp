/*
 * Implements the byte-order conversions by copying bytes into a native integer with memcpy, then
 * reversing its bytes when the machine's order differs from the wanted one. Reversing twice
 * restores a value, so the same helper serves both directions: reading a buffer stored in an
 * order, and turning a native value into that order.
 */
#include "byteorder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

template <typename T>
T reversed(T value)
{
    // Copies the value's object representation into a byte array, reverses it and copies back;
    // 0x1234 becomes 0x3412.
    auto bytes = std::bit_cast<std::array<std::uint8_t, sizeof(T)>>(value);
    std::reverse(bytes.begin(), bytes.end());
    return std::bit_cast<T>(bytes);
}

template <typename T>
T load(const std::uint8_t* bytes)
{
    T value;
    // memcpy reads sizeof(T) bytes from any alignment; the caller must supply at least that many
    // bytes.
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

template <typename T>
T toLittleEndian(T value)
{
    return std::endian::native == std::endian::little ? value : reversed(value);
}

template <typename T>
T toBigEndian(T value)
{
    return std::endian::native == std::endian::big ? value : reversed(value);
}

} // namespace

std::uint8_t byteorder()
{
    return std::endian::native == std::endian::little ? 1 : 0;
}

std::uint16_t byteorder_be_to_u16_native(const std::uint8_t* bytes)
{
    // Bytes 12 34 give 0x1234 on any machine, where the little-endian variant gives 0x3412.
    return toBigEndian(load<std::uint16_t>(bytes));
}

std::uint16_t byteorder_le_to_u16_native(const std::uint8_t* bytes)
{
    return toLittleEndian(load<std::uint16_t>(bytes));
}

std::uint16_t byteorder_to_u16_native(std::uint8_t order, const std::uint8_t* bytes)
{
    // Any non-zero order selects little-endian, matching the 1 that byteorder() returns on
    // little-endian machines.
    return order != 0 ? byteorder_le_to_u16_native(bytes) : byteorder_be_to_u16_native(bytes);
}

std::uint16_t byteorder_ne_to_u16_le(std::uint16_t value)
{
    return toLittleEndian(value);
}

std::uint16_t byteorder_ne_to_u16_be(std::uint16_t value)
{
    return toBigEndian(value);
}

std::uint32_t byteorder_be_to_u32_native(const std::uint8_t* bytes)
{
    return toBigEndian(load<std::uint32_t>(bytes));
}

std::uint32_t byteorder_le_to_u32_native(const std::uint8_t* bytes)
{
    return toLittleEndian(load<std::uint32_t>(bytes));
}

std::uint32_t byteorder_to_u32_native(std::uint8_t order, const std::uint8_t* bytes)
{
    return order != 0 ? byteorder_le_to_u32_native(bytes) : byteorder_be_to_u32_native(bytes);
}

std::uint32_t byteorder_ne_to_u32_be(std::uint32_t value)
{
    return toBigEndian(value);
}

std::uint32_t byteorder_ne_to_u32_le(std::uint32_t value)
{
    return toLittleEndian(value);
}

std::uint64_t byteorder_be_to_u64_native(const std::uint8_t* bytes)
{
    return toBigEndian(load<std::uint64_t>(bytes));
}

std::uint64_t byteorder_le_to_u64_native(const std::uint8_t* bytes)
{
    return toLittleEndian(load<std::uint64_t>(bytes));
}

std::uint64_t byteorder_to_u64_native(std::uint8_t order, const std::uint8_t* bytes)
{
    return order != 0 ? byteorder_le_to_u64_native(bytes) : byteorder_be_to_u64_native(bytes);
}

/*
 * Declares conversions between native integers and byte buffers stored big-endian (be) or
 * little-endian (le). The byteorder_to_* variants take an order code like the one byteorder()
 * returns, and the ne_to_* functions turn a native value into the named order. Pointer arguments
 * must reach the full width of the result.
 */
#pragma once

#include <cstdint>

// Byte order code: non-zero means little-endian, 0 big-endian.
std::uint8_t byteorder();

std::uint16_t byteorder_be_to_u16_native(const std::uint8_t* bytes);
std::uint16_t byteorder_le_to_u16_native(const std::uint8_t* bytes);
std::uint16_t byteorder_to_u16_native(std::uint8_t order, const std::uint8_t* bytes);
std::uint16_t byteorder_ne_to_u16_le(std::uint16_t value);
std::uint16_t byteorder_ne_to_u16_be(std::uint16_t value);

std::uint32_t byteorder_be_to_u32_native(const std::uint8_t* bytes);
std::uint32_t byteorder_le_to_u32_native(const std::uint8_t* bytes);
std::uint32_t byteorder_to_u32_native(std::uint8_t order, const std::uint8_t* bytes);
std::uint32_t byteorder_ne_to_u32_be(std::uint32_t value);
std::uint32_t byteorder_ne_to_u32_le(std::uint32_t value);

std::uint64_t byteorder_be_to_u64_native(const std::uint8_t* bytes);
std::uint64_t byteorder_le_to_u64_native(const std::uint8_t* bytes);
std::uint64_t byteorder_to_u64_native(std::uint8_t order, const std::uint8_t* bytes);

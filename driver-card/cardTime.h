#pragma once

#include <array>
#include <chrono>
#include <cstdint>

// Card time: seconds since 1970-01-01 00:00:00 UTC as an unsigned 32-bit number, most significant byte first.
namespace merlocard::time {

using CardTime = std::array<std::uint8_t, 4>;

std::chrono::system_clock::time_point fromCardFormat(CardTime cardTime);

// Drops the fraction of the second; refuses instants outside 1970 to 2106.
CardTime toCardFormat(std::chrono::system_clock::time_point instant);

CardTime nowToCardFormat();

} // namespace merlocard::time

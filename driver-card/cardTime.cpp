/*
 * Converts between system-clock instants and the card's four-byte big-endian count of seconds
 * since the epoch, refusing to encode instants that the count cannot hold.
 */
#include "cardTime.h"

#include <limits>
#include <stdexcept>

#include "BigEndian.h"
#include "byteorder.h"

namespace merlocard::time {

namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// 2^32 seconds, the first instant needing 33 bits; computed in int64 so that the + 1 does not wrap
// to zero.
const system_clock::time_point FIRST_UNSTORABLE{seconds{std::int64_t{std::numeric_limits<std::uint32_t>::max()} + 1}};

} // namespace

system_clock::time_point fromCardFormat(CardTime cardTime)
{
    // Bytes 00 00 01 00 give 256 seconds after the epoch.
    return system_clock::time_point{seconds{byteorder_be_to_u32_native(cardTime.data())}};
}

CardTime toCardFormat(system_clock::time_point instant)
{
    if (instant >= FIRST_UNSTORABLE) {
        throw std::runtime_error(
            "merlocard::time::nowToCardFormat(): Current time too large to store as timestamp on card");
    }
    if (instant < system_clock::time_point{}) {
        throw std::runtime_error(
            "merlocard::time::nowToCardFormat(): Current time too small to store as timestamp on card");
    }
    // duration_cast truncates toward zero, and the instant is not negative here, so 10.7 seconds
    // become 10.
    const auto wholeSeconds = std::chrono::duration_cast<seconds>(instant.time_since_epoch()).count();
    return bigEndian32(static_cast<std::uint32_t>(wholeSeconds));
}

CardTime nowToCardFormat()
{
    return toCardFormat(system_clock::now());
}

} // namespace merlocard::time

/*
 * Tests the card timestamp: four big-endian bytes counting whole seconds since 1970.
 * `fromCardFormat` reads them, and `toCardFormat` drops the fraction of a second. It throws
 * `std::runtime_error` for any instant before the epoch or from 2^32 seconds on, and
 * `nowToCardFormat` stores the current clock the same way. The quoted messages are the ones these
 * throws carry.
 */
#include <chrono>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cardTime.h"

namespace {

using namespace std::chrono;
using merlocard::time::CardTime;
using merlocard::time::fromCardFormat;
using merlocard::time::nowToCardFormat;
using merlocard::time::toCardFormat;

TEST(FromCardFormat, ReadsBigEndianSecondsSinceTheEpoch)
{
    EXPECT_EQ(fromCardFormat({0x00, 0x00, 0x00, 0x00}), system_clock::time_point{});
    EXPECT_EQ(fromCardFormat({0x65, 0x92, 0x00, 0x80}), sys_days{2024y / January / 1});
    // 0x65920100 is 0x65920080 plus 0x80, that is 128 seconds later.
    EXPECT_EQ(fromCardFormat({0x65, 0x92, 0x01, 0x00}), sys_days{2024y / January / 1} + 128s);
    // 0xFFFFFFFF is 4294967295 seconds, the last second a card can hold.
    EXPECT_EQ(fromCardFormat({0xFF, 0xFF, 0xFF, 0xFF}), sys_days{2106y / February / 7} + 6h + 28min + 15s);
}

TEST(ToCardFormat, DropsTheFractionOfTheSecond)
{
    const auto instant = sys_days{2024y / January / 1} + 999ms;
    // 999 ms is dropped, not rounded up to the next second.
    EXPECT_EQ(toCardFormat(instant), (CardTime{0x65, 0x92, 0x00, 0x80}));
}

TEST(ToCardFormat, StoresEveryInstantFromTheEpochToTheLastNanosecondBefore2106)
{
    EXPECT_EQ(toCardFormat(system_clock::time_point{}), (CardTime{0x00, 0x00, 0x00, 0x00}));
    // One nanosecond before 2^32 seconds still truncates into the largest value.
    const auto last = sys_days{2106y / February / 7} + 6h + 28min + 16s - 1ns;
    EXPECT_EQ(toCardFormat(last), (CardTime{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(ToCardFormat, RefusesTheFirstInstantThatDoesNotFitThirtyTwoBits)
{
    // Exactly 2^32 seconds, the first instant that overflows four bytes.
    const auto first = sys_days{2106y / February / 7} + 6h + 28min + 16s;
    EXPECT_THAT([&] { toCardFormat(first); },
                testing::ThrowsMessage<std::runtime_error>(testing::StrEq(
                    "merlocard::time::nowToCardFormat(): Current time too large to store as timestamp on card")));
}

TEST(ToCardFormat, RefusesAClockBefore1970)
{
    // Even one nanosecond before the epoch is refused; the fraction is not dropped toward zero.
    for (const auto instant : {system_clock::time_point{} - 1ns, system_clock::time_point{} - 1s,
                               system_clock::time_point{sys_days{1969y / December / 31}}}) {
        EXPECT_THAT([&] { toCardFormat(instant); },
                    testing::ThrowsMessage<std::runtime_error>(testing::StrEq(
                        "merlocard::time::nowToCardFormat(): Current time too small to store as timestamp on card")));
    }
}

TEST(NowToCardFormat, RoundTripsToTheCurrentTimeInWholeSeconds)
{
    // `before` is floored because the stored value is in whole seconds; `after` needs no floor,
    // since the stored value can only be earlier.
    const auto before = floor<seconds>(system_clock::now());
    const auto stored = fromCardFormat(nowToCardFormat());
    const auto after = system_clock::now();
    EXPECT_GE(stored, before);
    EXPECT_LE(stored, after);
    EXPECT_EQ(stored, floor<seconds>(stored));
}

} // namespace

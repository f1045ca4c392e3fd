/*
 * Tests `activityPeriod`, which reads a driver activity file and returns the dates of its oldest
 * and newest daily record, or nothing when the data cannot be trusted. The file is two big-endian
 * 16-bit pointers, oldest then newest record offset, followed by a cyclic buffer of records. Each
 * record opens with an 8-byte header: its previous record's length, its own length and a 32-bit
 * date, all big-endian. `activityData` lays such headers out byte by byte, wrapping at the
 * buffer's end, for the table of cases. The last test checks the simulated card's own activity
 * file before and after it wraps.
 */
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Hex.h"
#include "SimulatedDriverCard.h"
#include "activityPeriod.h"

namespace {

using namespace std::chrono;
using merlocard::ActivityPeriod;
using merlocard::activityPeriod;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t DAY = 86400;
constexpr std::uint32_t FIRST = 1'700'006'400; // 2023-11-15 00:00:00 UTC

// Midnight n days after `FIRST`. Even n = 999 stays far below 2^32, at about 1.786e9.
std::uint32_t day(std::uint32_t n)
{
    return FIRST + n * DAY;
}

// The header of one daily record, placed in the buffer as a card places it: wrapping byte by byte.
struct Header {
    // Offset of the header in the buffer; bytes that run past the end wrap to the start.
    std::size_t at;
    // Length of the record before this one, which lets a walk go back from the newest record.
    std::uint16_t previousLength;
    std::uint16_t length;
    std::uint32_t date;
};

// Returns 4 + `bufferSize` bytes, with every byte no header covers left at zero. `bufferSize` must
// be nonzero when `records` is not empty, since it is the modulus below.
Bytes activityData(std::size_t bufferSize, std::uint16_t oldest, std::uint16_t newest,
                   const std::vector<Header>& records)
{
    // The two pointers, then the buffer; made at its full size, since GCC 12 at -O2 misreads an insert after a
    // four-byte vector (-Warray-bounds).
    Bytes content(4 + bufferSize, 0);
    // Pointers are written high byte first.
    content[0] = static_cast<std::uint8_t>(oldest >> 8);
    content[1] = static_cast<std::uint8_t>(oldest);
    content[2] = static_cast<std::uint8_t>(newest >> 8);
    content[3] = static_cast<std::uint8_t>(newest);
    const auto buffer = content.begin() + 4;
    for (const auto& record : records) {
        const Bytes header{static_cast<std::uint8_t>(record.previousLength >> 8),
                           static_cast<std::uint8_t>(record.previousLength),
                           static_cast<std::uint8_t>(record.length >> 8),
                           static_cast<std::uint8_t>(record.length),
                           static_cast<std::uint8_t>(record.date >> 24),
                           static_cast<std::uint8_t>(record.date >> 16),
                           static_cast<std::uint8_t>(record.date >> 8),
                           static_cast<std::uint8_t>(record.date)};
        for (std::size_t i = 0; i < header.size(); ++i) {
            // With a 40-byte buffer and a header at 39, header byte 0 lands at 39 and bytes 1 to 7
            // land at 0 to 6. With a header at 34, the last two date bytes land at 0 and 1. Later
            // headers overwrite earlier ones where they overlap.
            buffer[static_cast<std::ptrdiff_t>((record.at + i) % bufferSize)] = header[i];
        }
    }
    return content;
}

std::optional<ActivityPeriod> period(std::uint32_t oldest, std::uint32_t newest)
{
    // Builds the expected result of a valid case from two card times in seconds.
    return ActivityPeriod{sys_seconds{seconds{oldest}}, sys_seconds{seconds{newest}}};
}

struct PeriodCase {
    std::string name;
    Bytes content;
    std::optional<ActivityPeriod> expected; // nothing: period unknown
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const PeriodCase& c, std::ostream* os)
{
    *os << c.name;
}

class ActivityPeriodOf : public testing::TestWithParam<PeriodCase> {};

TEST_P(ActivityPeriodOf, DriverActivityData)
{
    // Both sides are optionals, so a case expecting nothing passes only when `activityPeriod`
    // returns `nullopt`.
    EXPECT_EQ(activityPeriod(GetParam().content), GetParam().expected);
}

// Records at 0, 14 and 34 with lengths 14, 20 and 12: each offset is the previous offset plus the
// previous length (0 + 14 = 14, 14 + 20 = 34), and each `previousLength` repeats the length before
// it.
const std::vector<Header> THREE_DAYS{{0, 0, 14, day(0)}, {14, 14, 20, day(1)}, {34, 20, 12, day(2)}};

// The refused cases show the rules. A pointer equal to or beyond the buffer size is refused. A
// record length or previous length of 11 is refused while 12 is accepted. A length of 65 in a
// 64-byte buffer is refused. Dates must rise strictly from oldest to newest, so two records of one
// day are refused. An all-zero buffer, a buffer under one header, and content of only pointers or
// nothing give no period.
INSTANTIATE_TEST_SUITE_P(
    Buffers, ActivityPeriodOf,
    testing::Values(
        PeriodCase{"OneRecord", activityData(16, 0, 0, {{0, 0, 16, day(0)}}), period(day(0), day(0))},
        PeriodCase{"ThreeRecords", activityData(64, 0, 34, THREE_DAYS), period(day(0), day(2))},
        PeriodCase{"NewestRecordsDateWrapsAtTheEnd",
                   activityData(40, 20, 34, {{20, 0, 14, day(0)}, {34, 14, 14, day(1)}}), period(day(0), day(1))},
        PeriodCase{"NewestRecordsLengthsWrapAtTheEnd",
                   activityData(40, 25, 39, {{25, 0, 14, day(0)}, {39, 14, 12, day(1)}}), period(day(0), day(1))},
        PeriodCase{"OldestRecordAfterTheNewestInTheBuffer",
                   activityData(48, 30, 6, {{30, 0, 24, day(0)}, {6, 24, 14, day(1)}}), period(day(0), day(1))},
        PeriodCase{"OldestPointerPastTheBuffer", activityData(64, 64, 34, THREE_DAYS), std::nullopt},
        PeriodCase{"NewestPointerPastTheBuffer", activityData(64, 0, 0xFFFF, THREE_DAYS), std::nullopt},
        PeriodCase{"RecordLengthBelowItsHeader", activityData(64, 0, 34, {{0, 0, 14, day(0)}, {14, 14, 20, day(1)}, {34, 20, 11, day(2)}}), std::nullopt},
        PeriodCase{"RecordLengthAboveTheBuffer", activityData(64, 0, 34, {{0, 0, 65, day(0)}, {14, 14, 20, day(1)}, {34, 20, 12, day(2)}}), std::nullopt},
        PeriodCase{"PreviousLengthBelowAHeader", activityData(64, 0, 34, {{0, 0, 14, day(0)}, {14, 14, 20, day(1)}, {34, 11, 12, day(2)}}), std::nullopt},
        PeriodCase{"PreviousLengthAboveTheBuffer", activityData(64, 0, 34, {{0, 0, 14, day(0)}, {14, 14, 20, day(1)}, {34, 65, 12, day(2)}}), std::nullopt},
        PeriodCase{"DatesOutOfOrder", activityData(64, 0, 34, {{0, 0, 14, day(0)}, {14, 14, 20, day(3)}, {34, 20, 12, day(2)}}), std::nullopt},
        PeriodCase{"TwoRecordsOfOneDay", activityData(64, 0, 34, {{0, 0, 14, day(0)}, {14, 14, 20, day(2)}, {34, 20, 12, day(2)}}), std::nullopt},
        // Each step lands where the next record's length and an older date happen to lie, never on the oldest.
        PeriodCase{"WalkLongerThanTheBufferHolds",
                   [] {
                       // The first four bytes are the oldest and newest pointers, and the buffer
                       // follows as raw bytes. The case expects nothing, so the walk has to end
                       // once it has gone further than the buffer allows instead of following the
                       // steps without end.
                       Bytes content{0x00, 0x17, 0x00, 0x00};
                       const Bytes buffer = testhex::bytesOfHex("000c00180d160d000d000dff0016000c0d0d0cff020c0018");
                       content.insert(content.end(), buffer.begin(), buffer.end());
                       return content;
                   }(),
                   std::nullopt},
        PeriodCase{"NeverUsedCard", Bytes(4 + 13776, 0), std::nullopt},
        PeriodCase{"BufferSmallerThanAHeader", activityData(11, 0, 0, {}), std::nullopt},
        PeriodCase{"PointersOnly", Bytes{0x00, 0x00, 0x00, 0x00}, std::nullopt},
        PeriodCase{"Empty", Bytes{}, std::nullopt}),
    [](const testing::TestParamInfo<PeriodCase>& info) { return info.param.name; });

// The simulated card writes its days as a card does; past the buffer's capacity the oldest days are overwritten.
TEST(ActivityPeriodOfTheSimulatedCard, CoversItsDaysAlsoOnceTheBufferHasWrapped)
{
    // 1 and 7 days fit easily, 400 nearly fills the buffer, and 1000 overwrites the oldest days.
    for (const std::size_t days : {1u, 7u, 400u, 1000u}) {
        simcard::Options options;
        options.activityDays = simcard::ActivityDays{FIRST, days};
        const simcard::SimulatedDriverCard card(options);
        const auto found = activityPeriod(card.fileContent(0x0504));
        ASSERT_TRUE(found) << days << " days";
        // The newest record is always the last day written, `days - 1`.
        EXPECT_EQ(found->newest, sys_seconds{seconds{day(static_cast<std::uint32_t>(days - 1))}});
        // 13776 bytes hold 492 days of 28-byte records.
        const std::size_t kept = std::min<std::size_t>(days, 13776 / 28);
        // For 1000 days, `kept` is 492, so the oldest date is day 508; for 400 days, `kept` is
        // 400, so it is day 0.
        EXPECT_EQ(found->oldest, sys_seconds{seconds{day(static_cast<std::uint32_t>(days - kept))}}) << days;
    }
}

} // namespace

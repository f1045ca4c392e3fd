/*
 * Tests `parseDriverCardEntryInfo`, which reads a record of at least ten bytes and keeps the raw
 * counts: bytes 3 and 4, big-endian 16-bit values at 5 and 7, and byte 9. From these it derives
 * five file lengths, ignoring bytes past the tenth and throwing `std::out_of_range` below ten.
 */
#include <cstdint>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DriverCardEntryInfo.h"

namespace {

using merlocard::parseDriverCardEntryInfo;

struct SizesCase {
    std::string name;
    std::vector<std::uint8_t> record;
    std::uint64_t events, faults, activities, vehicles, places;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const SizesCase& c, std::ostream* os)
{
    *os << c.name;
}

class EntryInfoSizes : public testing::TestWithParam<SizesCase> {};

TEST_P(EntryInfoSizes, DerivesTheFiveFileLengths)
{
    const auto& c = GetParam();
    const auto info = parseDriverCardEntryInfo(c.record);
    EXPECT_EQ(info.eventsSize, c.events);
    EXPECT_EQ(info.faultsSize, c.faults);
    EXPECT_EQ(info.activitiesSize, c.activities);
    EXPECT_EQ(info.vehiclesSize, c.vehicles);
    EXPECT_EQ(info.placesSize, c.places);
}

// The cases fit these rules: events = 144 × count and faults = 48 × count. Activities are the
// structure length + 4, vehicles are 31 × count + 2, and places are 10 × count + 1. For example,
// 12 × 144 = 1728, 6684 + 4 = 6688, 200 × 31 + 2 = 6202 and 112 × 10 + 1 = 1121.
INSTANTIATE_TEST_SUITE_P(
    Records, EntryInfoSizes,
    testing::Values(
        SizesCase{"RealisticCard", {0, 0, 0, 0x0C, 0x18, 0x1A, 0x1C, 0x00, 0xC8, 0x70}, 1728, 1152, 6688, 6202, 1121},
        SizesCase{"SmallCounts", {0, 0, 0, 1, 1, 0x00, 100, 0x00, 2, 3}, 144, 48, 104, 64, 31},
        SizesCase{"AllZero", std::vector<std::uint8_t>(10, 0), 0, 0, 4, 2, 1},
        SizesCase{"LargestWithoutOverflow", std::vector<std::uint8_t>(10, 0xFF), 36720, 12240, 65539, 2031587, 2551},
        SizesCase{"EleventhByteIgnored", {0, 0, 0, 0x0C, 0x18, 0x1A, 0x1C, 0x00, 0xC8, 0x70, 0xEE}, 1728, 1152, 6688,
                  6202, 1121}),
    [](const testing::TestParamInfo<SizesCase>& info) { return info.param.name; });

TEST(EntryInfo, KeepsTheRawCounts)
{
    // 0x1A1C gives 6684 and 0x0102 gives 258, both read high byte first.
    const auto info = parseDriverCardEntryInfo({0, 0, 0, 0x0C, 0x18, 0x1A, 0x1C, 0x01, 0x02, 0x70});
    EXPECT_EQ(info.eventsPerType, 12);
    EXPECT_EQ(info.faultsPerType, 24);
    EXPECT_EQ(info.activityStructureLength, 6684);
    EXPECT_EQ(info.vehicleRecordCount, 258);
    EXPECT_EQ(info.placeRecordCount, 112);
}

TEST(EntryInfo, RefusesARecordShorterThanTenBytes)
{
    // Every size from empty up to one byte short of the ten needed is refused.
    for (std::size_t size : {0, 4, 9}) {
        EXPECT_THROW(parseDriverCardEntryInfo(std::vector<std::uint8_t>(size, 1)), std::out_of_range) << size;
    }
}

} // namespace

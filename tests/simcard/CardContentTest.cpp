/*
 * Checks the fixed content of the simulated driver card and its answer-to-reset by reading files
 * straight from fileContent rather than sending commands. The helpers decode big-endian 16- and
 * 32-bit fields and fixed-length text at byte offsets, and isPlausibleTime bounds card times. Most
 * tests share one card built once by card(), so they only read from it. The sizes of the variable
 * files follow from the counts that the application identification announces, and the record tests
 * walk the layouts those sizes imply.
 */
#include "CardTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>

namespace simcard::test {
namespace {

// 2000-01-01 and 2040-01-01, card times.
constexpr std::uint32_t YEAR_2000 = 946684800;
constexpr std::uint32_t YEAR_2040 = 2208988800;

// Reads four bytes at offset as a big-endian count of seconds, so offset + 3 must lie inside
// bytes; for example 00 00 01 00 gives 256.
std::uint32_t cardTime(const Bytes& bytes, std::size_t offset)
{
    return static_cast<std::uint32_t>(bytes[offset] << 24 | bytes[offset + 1] << 16 | bytes[offset + 2] << 8
                                      | bytes[offset + 3]);
}

// Reads two big-endian bytes; 0x35 0xD0 gives 13776.
std::uint16_t u16(const Bytes& bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

// Copies length bytes from offset as characters without a bounds check, so offset + length must
// not pass the end.
std::string text(const Bytes& bytes, std::size_t offset, std::size_t length)
{
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                       bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

// The range is half-open, so a time of exactly YEAR_2040 is refused.
bool isPlausibleTime(std::uint32_t time)
{
    return time >= YEAR_2000 && time < YEAR_2040;
}

// Built on the first call and then shared by every test that uses it, which is why those tests
// only read it; a test that needs its own card constructs one.
const SimulatedDriverCard& card()
{
    static const SimulatedDriverCard shared;
    return shared;
}

// One FixedSizeTest parameter: a file identifier and the byte size the card must give that file.
struct FileSize {
    std::uint16_t fid;
    std::size_t size;
};

class FixedSizeTest : public ::testing::TestWithParam<FileSize> {};

TEST_P(FixedSizeTest, FileHasItsCatalogueSize)
{
    EXPECT_EQ(card().fileContent(GetParam().fid).size(), GetParam().size);
}

// These files have the same size on every card, unlike the files whose sizes come from the
// application identification.
INSTANTIATE_TEST_SUITE_P(Card, FixedSizeTest,
                         ::testing::Values(FileSize{0x0002, 25}, FileSize{0x0005, 8}, FileSize{0x0501, 10},
                                           FileSize{0x0520, 143}, FileSize{0xC100, 194}, FileSize{0xC108, 194},
                                           FileSize{0x0521, 53}, FileSize{0x0507, 19}, FileSize{0x0508, 46},
                                           FileSize{0x0522, 280}, FileSize{0x050E, 4}));

// Bytes 3, 4, 5-6, 7-8 and 9 hold the counts that the next test multiplies into file sizes.
TEST(CardContent, ApplicationIdentificationAnnouncesRealisticCounts)
{
    const Bytes& appId = card().fileContent(0x0501);
    EXPECT_EQ(appId[0], 0x01) << "driver card";
    EXPECT_EQ(appId[3], 12);
    EXPECT_EQ(appId[4], 24);
    EXPECT_EQ(u16(appId, 5), 13776);
    EXPECT_EQ(u16(appId, 7), 200);
    EXPECT_EQ(appId[9], 112);
}

// Each size is the announced count times a fixed entry size, plus any header. With the counts
// above, 0x0502 is 12 * 144 = 1728 bytes, and 0x0504 is 13776 + 4 = 13780 bytes, the extra four
// being the two pointers that the activity test reads.
TEST(CardContent, CardDependentFilesAreSizedFromTheApplicationIdentification)
{
    const Bytes& appId = card().fileContent(0x0501);
    EXPECT_EQ(card().fileContent(0x0502).size(), appId[3] * 144u);
    EXPECT_EQ(card().fileContent(0x0503).size(), appId[4] * 48u);
    EXPECT_EQ(card().fileContent(0x0504).size(), u16(appId, 5) + 4u);
    EXPECT_EQ(card().fileContent(0x0505).size(), u16(appId, 7) * 31u + 2);
    EXPECT_EQ(card().fileContent(0x0506).size(), appId[9] * 10u + 1);
}

TEST(CardContent, IdentificationHoldsCardNumberAndPaddedNames)
{
    const Bytes& id = card().fileContent(0x0520);
    // The card number follows the first byte and must be 16 upper-case letters or digits.
    const std::string cardNumber = text(id, 1, 16);
    EXPECT_TRUE(std::ranges::all_of(cardNumber, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }))
        << cardNumber;
    // Each name is a 35-byte field with its code page in the byte before it, at 65 and 101. The
    // name must not start with a space, must end in space padding and must hold only printable
    // ASCII.
    for (const std::size_t nameOffset : {66u, 102u}) {
        const std::string name = text(id, nameOffset, 35);
        EXPECT_GE(id[nameOffset - 1], 1) << "code page";
        EXPECT_LE(id[nameOffset - 1], 16) << "code page";
        EXPECT_NE(name.front(), ' ') << name;
        EXPECT_EQ(name.back(), ' ') << "space padded: " << name;
        EXPECT_TRUE(std::ranges::all_of(name, [](char c) { return c >= 0x20 && c < 0x7F; })) << name;
    }
}

TEST(CardContent, IdentificationDatesAreOrderedAndPlausible)
{
    const Bytes& id = card().fileContent(0x0520);
    // Three consecutive four-byte times at 53, 57 and 61, which must run issue <= validity begin <
    // expiry.
    const std::uint32_t issue = cardTime(id, 53);
    const std::uint32_t validityBegin = cardTime(id, 57);
    const std::uint32_t expiry = cardTime(id, 61);
    EXPECT_TRUE(isPlausibleTime(issue));
    EXPECT_LE(issue, validityBegin);
    EXPECT_LT(validityBegin, expiry);
    EXPECT_TRUE(isPlausibleTime(expiry));
    // The first four bytes of 0x050E are also a card time.
    EXPECT_TRUE(isPlausibleTime(cardTime(card().fileContent(0x050E), 0)));
}

TEST(CardContent, EventRecordsAreEmptyOrHaveOrderedPlausibleTimes)
{
    // Both event files are walked in 24-byte records, and a zero first byte marks an empty record,
    // which is skipped.
    for (const std::uint16_t fid : {0x0502, 0x0503}) {
        const Bytes& records = card().fileContent(fid);
        std::size_t filled = 0;
        for (std::size_t offset = 0; offset < records.size(); offset += 24) {
            if (records[offset] == 0) {
                continue;
            }
            ++filled;
            // A filled record holds a begin time at +1 and an end time at +5, and the end must not
            // come before the begin.
            EXPECT_TRUE(isPlausibleTime(cardTime(records, offset + 1)));
            EXPECT_LE(cardTime(records, offset + 1), cardTime(records, offset + 5));
        }
        // Each file must have at least one filled record, so the time checks above really ran.
        EXPECT_GT(filled, 0u) << std::hex << fid;
    }
}

// Walks the daily records from the newest back along their previous-record lengths.
TEST(CardContent, ActivityRecordsFormAChainOfConsecutiveDays)
{
    const Bytes& file = card().fileContent(0x0504);
    // The pointers are offsets into this area, which starts after them: the u16 at 0 points to the
    // oldest record and the u16 at 2 to the newest.
    const Bytes area(file.begin() + 4, file.end());
    std::size_t offset = u16(file, 2);
    std::size_t days = 0;
    std::uint32_t laterDate = 0;
    // Each record starts with the previous record's length, its own length and its date. Stepping
    // back by the previous length reaches the older record; for example, a record at 100 whose
    // previous length is 40 leads to 60. A previous length of 0 ends the walk.
    while (true) {
        // ASSERT ends the test here, which keeps the twelve header bytes read below inside the
        // area.
        ASSERT_LT(offset + 12, area.size());
        const std::uint16_t previousLength = u16(area, offset);
        const std::uint16_t length = u16(area, offset + 2);
        const std::uint32_t date = cardTime(area, offset + 4);
        EXPECT_TRUE(isPlausibleTime(date));
        EXPECT_EQ(date % 86400, 0u) << "dates are midnights";
        // A laterDate of 0 marks the newest record, which has no later day to compare against.
        if (laterDate != 0) {
            EXPECT_EQ(laterDate - date, 86400u);
        }
        // After the 12-byte header the record holds two-byte activity changes only.
        EXPECT_EQ((length - 12) % 2, 0) << "whole activity changes";
        ++days;
        laterDate = date;
        if (previousLength == 0) {
            break;
        }
        ASSERT_GE(offset, previousLength);
        offset -= previousLength;
    }
    EXPECT_EQ(offset, u16(file, 0)) << "the chain ends at the oldest record";
    EXPECT_GE(days, 2u);
}

TEST(CardContent, EveryCardHasTheSameContentAndKey)
{
    // A fresh card must match the shared one byte for byte in every listed file and in its public
    // key.
    const SimulatedDriverCard other;
    for (const std::uint16_t fid : {0x0002, 0x0005, 0x0501, 0x0502, 0x0503, 0x0504, 0x0505, 0x0506, 0x0507, 0x0508,
                                    0x050E, 0x0520, 0x0521, 0x0522, 0xC100, 0xC108}) {
        EXPECT_EQ(other.fileContent(fid), card().fileContent(fid)) << std::hex << fid;
    }
    EXPECT_EQ(other.publicKeyDer(), card().publicKeyDer());
}

TEST(CardContent, UnknownFileIsAnError)
{
    // 0x0509 is not one of the card's files, and fileContent throws for it instead of returning
    // empty content.
    EXPECT_THROW(card().fileContent(0x0509), std::out_of_range);
}

// Walks the interface bytes to find the historical bytes and the check byte.
TEST(Atr, IsAWellFormedT1Atr)
{
    const Bytes& atr = card().atr();
    ASSERT_GE(atr.size(), 2u);
    EXPECT_EQ(atr[0], 0x3B) << "direct convention";
    // Position 2 is past TS and T0, and the high nibble of T0 says which of TA1, TB1, TC1 and TD1
    // follow.
    std::size_t position = 2;
    std::uint8_t presence = atr[1] >> 4;
    bool offersT1 = false;
    while (true) {
        // Skips the TA, TB and TC bytes that are present. A TD byte, when present, sits at the new
        // position: its low nibble names a protocol and its high nibble gives the next presence
        // bits. For example, T0 = 0x9x has TA1 and TD1, so TD1 is at 3 and the walk goes on at 4.
        position += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(presence & 0x07)));
        if ((presence & 0x08) == 0) {
            break;
        }
        ASSERT_LT(position, atr.size());
        offersT1 = offersT1 || (atr[position] & 0x0F) == 1;
        presence = atr[position] >> 4;
        ++position;
    }
    // After the interface bytes come as many historical bytes as T0's low nibble gives, and then
    // TCK.
    const std::size_t historicalCount = atr[1] & 0x0F;
    ASSERT_EQ(atr.size(), position + historicalCount + 1) << "historical bytes and TCK";
    EXPECT_TRUE(offersT1);
    // The XOR of every byte from T0 through TCK must be zero.
    std::uint8_t checksum = 0;
    for (std::size_t i = 1; i < atr.size(); ++i) {
        checksum ^= atr[i];
    }
    EXPECT_EQ(checksum, 0) << "TCK";
}

} // namespace
} // namespace simcard::test

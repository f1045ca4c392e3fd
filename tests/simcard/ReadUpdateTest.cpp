/*
 * Checks READ BINARY and UPDATE BINARY on a default first-generation simulated card. A table of
 * cases sends each command, usually with EF 0x0520 current, and compares the status and any
 * returned bytes with the file's own content. Separate tests cover Le 00 on a longer EF and writes
 * that later reads see.
 */
#include "CardTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace simcard::test {
namespace {

// Every case runs on EF identification (143 bytes) unless it leaves the EF unselected.
struct AccessCase {
    std::string name;
    bool selectEf;
    Bytes command;
    std::uint16_t expectedStatus;
    std::size_t dataOffset; // where the returned data must come from
    std::size_t dataLength;
};

void PrintTo(const AccessCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class ReadUpdateTest : public ::testing::TestWithParam<AccessCase> {};

TEST_P(ReadUpdateTest, AnswersWithStatusAndTheFileBytes)
{
    const auto& param = GetParam();
    SimulatedDriverCard card;
    card.transmit(selectTachograph());
    if (param.selectEf) {
        card.transmit(selectFile(0x0520));
    }
    const Bytes before = card.fileContent(0x0520);
    const Bytes answer = card.transmit(param.command);
    EXPECT_EQ(statusOf(answer), param.expectedStatus);
    // Failing cases give offset and length 0, so the answer must carry no data at all.
    EXPECT_EQ(dataOf(answer), slice(before, param.dataOffset, param.dataLength));
    // A refused command must leave the file exactly as it was.
    if (param.expectedStatus != 0x9000) {
        EXPECT_EQ(card.fileContent(0x0520), before) << "a refused command changed the file";
    }
}

// For the 143-byte EF, offset 142 with length 1 reads the last byte. Offset 142 with length 2 ends
// at 144 and is a wrong length (6700). An offset of 143 or more is refused with 6B00. Le 00 asks
// for 256 bytes, more than the file holds, so it also gets 6700.
INSTANTIATE_TEST_SUITE_P(
    Card, ReadUpdateTest,
    ::testing::Values(AccessCase{"WholeFile", true, readBinary(0, 143), 0x9000, 0, 143},
                      AccessCase{"LastByte", true, readBinary(142, 1), 0x9000, 142, 1},
                      AccessCase{"MiddlePart", true, readBinary(66, 35), 0x9000, 66, 35},
                      AccessCase{"RunsPastTheEnd", true, readBinary(142, 2), 0x6700, 0, 0},
                      AccessCase{"Le00AsksFor256", true, readBinary(0, 0x00), 0x6700, 0, 0},
                      AccessCase{"OffsetAtTheEnd", true, readBinary(143, 1), 0x6B00, 0, 0},
                      AccessCase{"OffsetFarPastTheEnd", true, readBinary(0x0100, 1), 0x6B00, 0, 0},
                      AccessCase{"ReadWithoutLe", true, hex("00 B0 00 00"), 0x6700, 0, 0},
                      AccessCase{"ReadWithoutCurrentEf", false, readBinary(0, 1), 0x6986, 0, 0},
                      AccessCase{"UpdateRunsPastTheEnd", true, updateBinary(142, {1, 2}), 0x6700, 0, 0},
                      AccessCase{"UpdateOffsetAtTheEnd", true, updateBinary(143, {1}), 0x6B00, 0, 0},
                      AccessCase{"UpdateWithoutData", true, hex("00 D6 00 00"), 0x6700, 0, 0},
                      AccessCase{"UpdateWithoutCurrentEf", false, updateBinary(0, {1}), 0x6986, 0, 0}),
    [](const auto& info) { return info.param.name; });

TEST(ReadBinary, Le00ReadsTwoHundredFiftySixBytes)
{
    SimulatedDriverCard card;
    card.transmit(selectTachograph());
    card.transmit(selectFile(0x0504));
    // EF 0x0504 is long enough for 256 bytes from offset 0x1000, so Le 00 returns exactly 256
    // bytes.
    const Bytes answer = card.transmit(readBinary(0x1000, 0x00));
    EXPECT_EQ(statusOf(answer), 0x9000);
    EXPECT_EQ(dataOf(answer), slice(card.fileContent(0x0504), 0x1000, 256));
}

TEST(UpdateBinary, WritesAtTheOffsetAndLaterReadsSeeIt)
{
    SimulatedDriverCard card;
    card.transmit(selectTachograph());
    card.transmit(selectFile(0x050E));
    const Bytes original = card.fileContent(0x050E);
    ASSERT_EQ(statusOf(card.transmit(updateBinary(1, {0xAA, 0xBB}))), 0x9000);

    // Writing two bytes at offset 1 of the four-byte EF 0x050E keeps bytes 0 and 3 from the
    // original.
    const Bytes expected{original[0], 0xAA, 0xBB, original[3]};
    EXPECT_EQ(card.fileContent(0x050E), expected);
    EXPECT_EQ(dataOf(card.transmit(readBinary(0, 4))), expected);
}

TEST(UpdateBinary, WholeLastDownloadTime)
{
    SimulatedDriverCard card;
    card.transmit(selectTachograph());
    card.transmit(selectFile(0x050E));
    // A four-byte update at offset 0 replaces the whole content.
    ASSERT_EQ(statusOf(card.transmit(updateBinary(0, {0x65, 0x92, 0x00, 0x80}))), 0x9000);
    EXPECT_EQ(card.fileContent(0x050E), (Bytes{0x65, 0x92, 0x00, 0x80}));
}

} // namespace
} // namespace simcard::test

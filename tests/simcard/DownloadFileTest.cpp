/*
 * Feeds hand-made byte strings to parseDownloadFile to check how it splits a download into records
 * of identifier, appendix, big-endian length and value. It also checks how it refuses input that
 * ends early or carries an unknown appendix, with the offset of the bad record named in the
 * exception text.
 */
#include "CardTestSupport.h"

#include "ddd/DownloadFile.h"

#include <gtest/gtest.h>

#include <string>

namespace simcard::test {
namespace {

TEST(DownloadFile, RecordsAreTakenApartInOrder)
{
    // Three records: two data bytes for 0x0520, its one-byte signature, and an empty 0xC100 value,
    // whose zero length is accepted.
    const auto records = ddd::parseDownloadFile(hex("05 20 00 00 02 AB CD  05 20 01 00 01 EE  C1 00 00 00 00"));

    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].fid, 0x0520);
    EXPECT_EQ(records[0].appendix, ddd::Appendix::DATA);
    EXPECT_EQ(records[0].value, hex("AB CD"));
    EXPECT_EQ(records[1].appendix, ddd::Appendix::SIGNATURE);
    EXPECT_EQ(records[1].value, hex("EE"));
    EXPECT_EQ(records[2].fid, 0xC100);
    EXPECT_TRUE(records[2].value.empty());
}

TEST(DownloadFile, LengthIsBigEndian)
{
    Bytes file = hex("05 04 00 01 02");
    // Length bytes 01 02 mean 0x0102 = 258 value bytes, so the file is padded with exactly that
    // many.
    file.resize(file.size() + 0x0102, 0x5A);
    const auto records = ddd::parseDownloadFile(file);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].value.size(), 0x0102u);
}

TEST(DownloadFile, EmptyFileHasNoRecords)
{
    EXPECT_TRUE(ddd::parseDownloadFile(Bytes{}).empty());
}

struct MalformedCase {
    std::string name;
    Bytes file;
    std::string offsetText;
};

void PrintTo(const MalformedCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class MalformedFileTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedFileTest, IsRefusedNamingTheOffset)
{
    try {
        ddd::parseDownloadFile(GetParam().file);
        FAIL() << "accepted";
    } catch (const ddd::MalformedFile& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().offsetText), std::string::npos) << error.what();
    }
}

// In SecondRecordTruncated the second record starts at offset 6 and announces 0x80 value bytes,
// but only one follows; in UnknownAppendix the appendix 04 is neither data nor signature.
INSTANTIATE_TEST_SUITE_P(
    DownloadFile, MalformedFileTest,
    ::testing::Values(MalformedCase{"TruncatedHeader", hex("05 20 00 00"), "offset 0"},
                      MalformedCase{"TruncatedValue", hex("05 20 00 00 03 AB CD"), "offset 0"},
                      MalformedCase{"SecondRecordTruncated", hex("05 20 00 00 01 AB 05 20 01 00 80 01"), "offset 6"},
                      MalformedCase{"UnknownAppendix", hex("05 20 04 00 01 AB"), "offset 0"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace simcard::test

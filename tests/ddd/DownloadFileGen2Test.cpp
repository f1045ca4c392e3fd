/*
 * Checks how parseDownloadFile splits a download file into records. As the asserts show, each
 * record is a two-byte file identifier, a one-byte appendix and a two-byte length, followed by its
 * value.
 */
#include "ddd/DownloadFile.h"

#include <gtest/gtest.h>

#include <string>

namespace ddd::test {
namespace {

TEST(DownloadFileGen2, ReadsSecondGenerationAppendices)
{
    // Two records of file 05 01: appendix 02 with the single byte AB, then appendix 03 with CD EF.
    const Bytes file{0x05, 0x01, 0x02, 0x00, 0x01, 0xAB, 0x05, 0x01, 0x03, 0x00, 0x02, 0xCD, 0xEF};
    const auto records = parseDownloadFile(file);

    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].appendix, Appendix::GEN2_DATA);
    EXPECT_EQ(records[0].value, Bytes{0xAB});
    EXPECT_EQ(records[1].fid, 0x0501);
    EXPECT_EQ(records[1].appendix, Appendix::GEN2_SIGNATURE);
    EXPECT_EQ(records[1].value, (Bytes{0xCD, 0xEF}));
}

TEST(DownloadFileGen2, RefusesTheReservedLengthEvenWithThatManyBytes)
{
    Bytes file{0x05, 0x20, 0x00, 0x00, 0x01, 0xAB, 0x05, 0x29, 0x02, 0xFF, 0xFF};
    // The second record, at offset 6, claims length FF FF. Padding with 0xFFFF zero bytes makes
    // that many bytes present, so the refusal comes from the reserved value and not from running
    // past the end.
    file.resize(file.size() + 0xFFFF, 0x00);
    try {
        parseDownloadFile(file);
        FAIL() << "accepted";
    } catch (const MalformedFile& error) {
        EXPECT_NE(std::string(error.what()).find("offset 6: reserved length FF FF"), std::string::npos) << error.what();
    }
}

} // namespace
} // namespace ddd::test

// A file that is no card download is refused with the offset where reading stopped; nothing else of it is
// judged.
#include "VerifierTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

namespace verifiertest {
namespace {

// Offset of the n-th record's tag in the file.
std::size_t offsetOfRecord(const Records& records, std::size_t n)
{
    // Each record is a 5-byte header (a 3-byte tag, then a 2-byte length at header bytes 3 and 4)
    // followed by its value, so summing the first n records gives where record n starts; n = 0
    // gives 0.
    return std::accumulate(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(n), std::size_t{0},
                           [](std::size_t sum, const auto& record) { return sum + 5 + record.value.size(); });
}

struct UnreadableCase {
    std::string name;
    // Makes the file from a complete download and says where reading must stop.
    std::function<std::size_t(Records&, Bytes&)> make;
    // The text expected after the offset in the exception message.
    std::string reason;
};

void PrintTo(const UnreadableCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class UnreadableTest : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableTest, namesTheOffsetWhereReadingStopped)
{
    // Every case starts from a complete second-generation download, apart from the cases that
    // ignore it.
    Records records = downloadOf(cardOptions(simcard::Profile::G2_V1));
    Bytes file;
    const std::size_t offset = GetParam().make(records, file);

    // verifyDownload must throw; if it returns any report at all, the test fails.
    try {
        merlocard::verifier::verifyDownload(file, testRoots(simcard::Curve::NIST_P256));
        FAIL() << "read as a download";
    } catch (const merlocard::verifier::UnreadableDownload& error) {
        EXPECT_EQ(error.offset(), offset);
        EXPECT_EQ(std::string(error.what()),
                  "not a card download: offset " + std::to_string(offset) + ": " + GetParam().reason);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableTest,
    ::testing::Values(
        UnreadableCase{"Empty", [](Records&, Bytes&) { return std::size_t{0}; }, "empty file"},
        UnreadableCase{"Text",
                       [](Records&, Bytes& file) {
                           // Its first three bytes are read as a tag that matches no known one, so
                           // reading stops at offset 0.
                           const std::string text = "Driver: MUSTERMANN, ERIKA MARIA\n";
                           file.assign(text.begin(), text.end());
                           return std::size_t{0};
                       },
                       "unknown tag 447269"},
        UnreadableCase{"CutInsideARecord",
                       [](Records& records, Bytes& file) {
                           file = carddownload::fileOf(records);
                           // Leaves 40 bytes from the start of record 5: its 5-byte header and 35
                           // of its 143 value bytes.
                           file.resize(offsetOfRecord(records, 5) + 40);
                           return offsetOfRecord(records, 5);
                       },
                       "record of 143 bytes runs past the end of the file (35 left)"},
        UnreadableCase{"CutInsideAHeader",
                       [](Records& records, Bytes& file) {
                           file = carddownload::fileOf(records);
                           // Leaves only 3 bytes of record 7's 5-byte header.
                           file.resize(offsetOfRecord(records, 7) + 3);
                           return offsetOfRecord(records, 7);
                       },
                       "record header cut short (3 bytes left)"},
        UnreadableCase{"UnknownFile",
                       [](Records& records, Bytes& file) {
                           // Inserted as the fifth record with tag 0x0540; the message shows the
                           // file identifier and the appendix together as six hex digits.
                           records.insert(records.begin() + 4, carddownload::Record{0x0540, G2_DATA, Bytes(8)});
                           file = carddownload::fileOf(records);
                           return offsetOfRecord(records, 4);
                       },
                       "unknown tag 054002"},
        UnreadableCase{"UnknownAppendix",
                       [](Records& records, Bytes& file) {
                           // An appendix of 4 on an otherwise known file gives a tag the reader
                           // does not know.
                           records[3].appendix = 0x04;
                           file = carddownload::fileOf(records);
                           return offsetOfRecord(records, 3);
                       },
                       "unknown tag c10004"},
        UnreadableCase{"SignatureOfACertificate",
                       [](Records& records, Bytes& file) {
                           // Marks the certificate record at index 4 as a signature record, a tag
                           // the reader refuses like any other unknown one.
                           records[4].appendix = G1_SIGNATURE;
                           file = carddownload::fileOf(records);
                           return offsetOfRecord(records, 4);
                       },
                       "unknown tag c10801"},
        UnreadableCase{"ReservedLength",
                       [](Records& records, Bytes& file) {
                           file = carddownload::fileOf(records);
                           const std::size_t offset = offsetOfRecord(records, 2);
                           // Writes FF FF into the length bytes of record 2's header.
                           file[offset + 3] = 0xFF;
                           file[offset + 4] = 0xFF;
                           // 0x10000 extra bytes leave room for any two-byte length, so the error
                           // must come from the reserved value and not from running past the end
                           // of the file.
                           file.resize(file.size() + 0x10000);
                           return offset;
                       },
                       "reserved length FF FF"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace verifiertest

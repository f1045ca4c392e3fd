// What goes wrong in a download is named by application and file: damaged records, a card that spoils one
// signature, files missing or out of place. The oracle rejects the same files.
#include "VerifierTestSupport.h"

#include <gtest/gtest.h>

namespace verifiertest {
namespace {

using simcard::Curve;
using simcard::LinkCertificate;
using simcard::Profile;

// A record to damage: its file identifier and its appendix, which says whether it is data or
// signature and whether it is G1 or G2.
struct FlipCase {
    std::string name;
    std::uint16_t fid;
    std::uint8_t appendix;
};

void PrintTo(const FlipCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class FlippedByteTest : public ::testing::TestWithParam<FlipCase> {};

// Flips one bit in one record of a G2 version 2 Brainpool P-256 download with a link certificate,
// then expects exactly one failure, in that record's application and file.
TEST_P(FlippedByteTest, failsTheRecordAloneAsTheOracleDoes)
{
    const auto& param = GetParam();
    Records records = downloadOf(cardOptions(Profile::G2_V2, Curve::BRAINPOOL_P256, LinkCertificate::PRESENT));
    Bytes& value = recordOf(records, param.fid, param.appendix).value;
    // This targets the middle byte at bit 0x20: for a 10-byte record that is value[5]. The length
    // is unchanged, so the file still parses and only content checks can notice.
    value[value.size() / 2] ^= 0x20;
    const Bytes file = carddownload::fileOf(records);

    const Report report = merlocard::verifier::verifyDownload(file, testRoots(Curve::BRAINPOOL_P256));

    ASSERT_EQ(report.failures.size(), 1u) << describe(report);
    // Appendices up to G1_SIGNATURE belong to G1 and the rest to G2, so the failure must land in
    // the record's own application.
    EXPECT_EQ(report.failures[0].application, param.appendix <= G1_SIGNATURE ? Application::G1 : Application::G2);
    EXPECT_EQ(report.failures[0].fid, param.fid);
    // The oracle is given the committed Brainpool P-256 root certificate, the same curve the
    // verifier's test roots use.
    EXPECT_FALSE(oracleAccepts(file, gen1TestRootKey(), {committedGen2File(Curve::BRAINPOOL_P256, "root-certificate")}));
}

// Covers certificates of both generations, the link certificate, data records and signature
// records. Each flip must fail its own file and nothing else.
INSTANTIATE_TEST_SUITE_P(
    Records, FlippedByteTest,
    ::testing::Values(FlipCase{"G1CaCertificate", 0xC108, G1_DATA}, FlipCase{"G1CardCertificate", 0xC100, G1_DATA},
                      FlipCase{"G1Identification", 0x0520, G1_DATA}, FlipCase{"G1ActivitiesSignature", 0x0504, G1_SIGNATURE},
                      FlipCase{"G2CardSignCertificate", 0xC101, G2_DATA}, FlipCase{"G2CaCertificate", 0xC108, G2_DATA},
                      FlipCase{"G2LinkCertificate", 0xC109, G2_DATA}, FlipCase{"G2Places", 0x0506, G2_DATA},
                      FlipCase{"G2LoadUnloadSignature", 0x0529, G2_SIGNATURE},
                      FlipCase{"G2ApplicationIdentificationSignature", 0x0501, G2_SIGNATURE}),
    [](const auto& info) { return info.param.name; });

// spoiled picks which signature request the simulated card answers wrongly, given as an
// application and a request count. layout changes how the download is assembled. failure is the
// single expected failure text.
struct SpoilCase {
    std::string name;
    simcard::SpoiledSignature spoiled;
    carddownload::Layout layout;
    std::string failure;
};

void PrintTo(const SpoilCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class SpoiledSignatureTest : public ::testing::TestWithParam<SpoilCase> {};

// The card answers one signature request with wrong bytes of the right length.
TEST_P(SpoiledSignatureTest, failsThatFileOnly)
{
    // G2 version 1 on NIST P-256 for every spoil case.
    simcard::Options options = cardOptions(Profile::G2_V1, Curve::NIST_P256);
    options.spoiledSignature = GetParam().spoiled;
    const Records records = downloadOf(options, GetParam().layout);

    const Report report = merlocard::verifier::verifyDownload(carddownload::fileOf(records), testRoots(Curve::NIST_P256));

    ASSERT_EQ(report.failures.size(), 1u) << describe(report);
    EXPECT_EQ(report.failures[0].text(), GetParam().failure);
}

// The count is the nth request to that application. The third G1 request fails 0x0502. With
// signGen1ApplicationIdentification set, the first G1 request fails 0x0501. The first and
// thirteenth G2 requests fail 0x0501 and 0x0524.
INSTANTIATE_TEST_SUITE_P(
    Cards, SpoiledSignatureTest,
    ::testing::Values(SpoilCase{"ThirdOfG1", {simcard::CardApplication::TACHOGRAPH, 3}, {},
                                "G1 0x0502: signature does not verify"},
                      SpoilCase{"FirstOfG1SignedApplicationIdentification", {simcard::CardApplication::TACHOGRAPH, 1},
                                {.signGen1ApplicationIdentification = true}, "G1 0x0501: signature does not verify"},
                      SpoilCase{"FirstOfG2", {simcard::CardApplication::TACHOGRAPH_G2, 1}, {},
                                "G2 0x0501: signature does not verify"},
                      SpoilCase{"LastOfG2", {simcard::CardApplication::TACHOGRAPH_G2, 13}, {},
                                "G2 0x0524: signature does not verify"}),
    [](const auto& info) { return info.param.name; });

// Signatures are checked two at a time; each refusal must still come back with its own file, in file order.
TEST(SpoiledSignatures, eachFailsItsOwnFileInFileOrder)
{
    const simcard::Options options = cardOptions(Profile::G2_V2, Curve::NIST_P256);
    Records records = downloadOf(options);
    // Seven signatures across both applications, listed in the download's file order. Flipping the
    // first byte keeps each signature at its right length, so each fails verification rather than
    // the size check.
    const std::vector<std::pair<std::uint16_t, std::uint8_t>> spoiled{
        {0x0520, G1_SIGNATURE}, {0x0521, G1_SIGNATURE}, {0x0504, G1_SIGNATURE}, {0x0525, G2_SIGNATURE},
        {0x0520, G2_SIGNATURE}, {0x0521, G2_SIGNATURE}, {0x0530, G2_SIGNATURE}};
    for (const auto& [fid, appendix] : spoiled) {
        recordOf(records, fid, appendix).value.front() ^= 0x01;
    }
    // An undamaged download made from the same options, used to compare how many signatures get
    // checked.
    const Report intact =
        merlocard::verifier::verifyDownload(carddownload::fileOf(downloadOf(options)), testRoots(Curve::NIST_P256));

    const Report report = merlocard::verifier::verifyDownload(carddownload::fileOf(records), testRoots(Curve::NIST_P256));

    std::vector<std::string> failures;
    for (const auto& failure : report.failures) {
        failures.push_back(failure.text());
    }
    const std::vector<std::string> expected{
        "G1 0x0520: signature does not verify", "G1 0x0521: signature does not verify",
        "G1 0x0504: signature does not verify", "G2 0x0525: signature does not verify",
        "G2 0x0520: signature does not verify", "G2 0x0521: signature does not verify",
        "G2 0x0530: signature does not verify"};
    EXPECT_EQ(failures, expected);
    EXPECT_TRUE(intact.verified()) << describe(intact);
    // Refused signatures still count as checked, so the count matches the intact download. One
    // refusal does not stop the checks that follow it.
    EXPECT_EQ(report.signaturesChecked, intact.signaturesChecked);
}

// A change to the records and the full list of failure texts expected, in order. An empty list
// means no failure may be reported.
struct StructureCase {
    std::string name;
    std::function<void(Records&)> change;
    std::vector<std::string> failures;
};

void PrintTo(const StructureCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class StructureTest : public ::testing::TestWithParam<StructureCase> {};

TEST_P(StructureTest, namesWhatIsMissingOrOutOfPlace)
{
    // Uses the default curve of cardOptions while verifying under the NIST P-256 roots. Cases that
    // expect no failures depend on these matching.
    Records records = downloadOf(cardOptions(Profile::G2_V2));
    GetParam().change(records);

    const Report report = merlocard::verifier::verifyDownload(carddownload::fileOf(records), testRoots(Curve::NIST_P256));

    std::vector<std::string> failures;
    for (const auto& failure : report.failures) {
        failures.push_back(failure.text());
    }
    EXPECT_EQ(failures, GetParam().failures);
}

// Swaps the record at appendix data with the one at data + 1, its signature, so the signature
// comes first. The verifier then reports both the misorder and the file as not signed.
void swapRecords(Records& records, std::uint16_t fid, std::uint8_t data)
{
    std::swap(recordOf(records, fid, data), recordOf(records, fid, data + 1));
}

// Cases cover files that are missing, unsigned, out of order, duplicated or wrongly sized, plus
// one removed version 2 file that must still pass.
INSTANTIATE_TEST_SUITE_P(
    Downloads, StructureTest,
    ::testing::Values(
        StructureCase{"MandatoryFileMissing",
                      [](Records& records) {
                          removeRecord(records, 0x0504, G1_DATA);
                          // Both records go, so the report says the file is missing rather than
                          // unsigned or holding a lone signature.
                          removeRecord(records, 0x0504, G1_SIGNATURE);
                      },
                      {"G1 0x0504: missing"}},
        // A version 2 card may lack its version 2 files: the download holds them where the card has them.
        StructureCase{"Version2FileMissing",
                      [](Records& records) {
                          removeRecord(records, 0x0529, G2_DATA);
                          removeRecord(records, 0x0529, G2_SIGNATURE);
                      },
                      {}},
        StructureCase{"CardSignCertificateMissing", [](Records& records) { removeRecord(records, 0xC101, G2_DATA); },
                      {"G2 0xc101: missing"}},
        StructureCase{"SignatureMissing", [](Records& records) { removeRecord(records, 0x0520, G2_SIGNATURE); },
                      {"G2 0x0520: not signed"}},
        StructureCase{"SignatureBeforeItsData", [](Records& records) { swapRecords(records, 0x0521, G1_DATA); },
                      {"G1 0x0521: signature record does not follow its data record", "G1 0x0521: not signed"}},
        StructureCase{"FileTwice",
                      [](Records& records) {
                          // Copies of both records are appended at the end, so the file appears
                          // twice, each copy still with its signature right after its data.
                          records.push_back(recordOf(records, 0x0507, G2_DATA));
                          records.push_back(recordOf(records, 0x0507, G2_SIGNATURE));
                      },
                      {"G2 0x0507: appears twice"}},
        StructureCase{"SecondGenerationSignatureOfFirstGenerationSize",
                      [](Records& records) { recordOf(records, 0x0522, G2_SIGNATURE).value.resize(128); },
                      {"G2 0x0522: signature of 128 bytes, expected 64"}},
        StructureCase{"FirstGenerationOnlyInTheSecondGeneration",
                      [](Records& records) {
                          // Drops every G1 record. Each of the thirteen G1 files is then reported
                          // missing, in the order listed, starting with 0x0501.
                          std::erase_if(records, [](const auto& record) { return record.appendix <= G1_SIGNATURE; });
                      },
                      {"G1 0x0501: missing", "G1 0xc100: missing", "G1 0xc108: missing", "G1 0x0520: missing",
                       "G1 0x0521: missing", "G1 0x0502: missing", "G1 0x0503: missing", "G1 0x0504: missing",
                       "G1 0x0505: missing", "G1 0x0506: missing", "G1 0x0507: missing", "G1 0x0508: missing",
                       "G1 0x0522: missing"}}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace verifiertest

/*
 * Checks that a written file is a complete download of a simulated card. expectCompleteDownloadOf
 * parses the bytes into records and stops with a single failure if parsing throws. Otherwise it
 * compares each record's file id, appendix and content or length with the layout
 * expectedRecordLayout derives from the profile. It then verifies the signatures and both
 * certificate chains against the test root key and, for second-generation profiles, the test root
 * certificate of the card's curve.
 */
#include "DownloadChecks.h"

#include "ExpectedDownload.h"
#include "Paths.h"
#include "ddd/DownloadFile.h"
#include "ddd/Gen2TrustAnchor.h"
#include "ddd/RootKey.h"
#include "ddd/Verification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <string>

namespace e2e {
namespace {

// Every first-generation signature record has this length, whatever curve the card's second
// application uses.
constexpr std::size_t FIRST_GENERATION_SIGNATURE_SIZE = 128;

// Raw second-generation signature length per curve: twice the curve's size in bytes, so 64 for
// either 256-bit curve and 128 for P-512. The at() call throws std::out_of_range for a curve
// missing from the map.
std::size_t signatureSizeOf(simcard::Curve curve)
{
    static const std::map<simcard::Curve, std::size_t> sizes{{simcard::Curve::NIST_P256, 64},
                                                            {simcard::Curve::BRAINPOOL_P256, 64},
                                                            {simcard::Curve::BRAINPOOL_P384, 96},
                                                            {simcard::Curve::BRAINPOOL_P512, 128}};
    return sizes.at(curve);
}

// Each curve has its own directory under paths::G2_KEYS, named as in the map.
std::filesystem::path rootCertificateOf(simcard::Curve curve)
{
    static const std::map<simcard::Curve, const char*> directories{{simcard::Curve::NIST_P256, "nist-p256"},
                                                                   {simcard::Curve::BRAINPOOL_P256, "brainpool-p256"},
                                                                   {simcard::Curve::BRAINPOOL_P384, "brainpool-p384"},
                                                                   {simcard::Curve::BRAINPOOL_P512, "brainpool-p512"}};
    return paths::G2_KEYS / directories.at(curve) / "root-certificate.bin";
}

// Data records must equal the card's file of the matching application byte for byte. Signature
// records are checked only by length here; their validity is checked in expectEverySignatureValid.
void expectRecordsOfCard(const std::vector<ddd::Record>& records, const simcard::SimulatedDriverCard& card,
                         const simcard::Options& profile)
{
    const auto layout = expectedRecordLayout(profile);
    // ASSERT_EQ returns only from this helper, so on a count mismatch the caller still goes on to
    // the signature checks.
    ASSERT_EQ(records.size(), layout.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Labels every failure below with the record's index and file id.
        SCOPED_TRACE("record " + std::to_string(i) + " of file " + expected::fidText(layout[i].fid));
        EXPECT_EQ(records[i].fid, layout[i].fid);
        EXPECT_EQ(records[i].appendix, layout[i].appendix);
        switch (layout[i].appendix) {
        case ddd::Appendix::DATA:
            EXPECT_TRUE(records[i].value == card.fileContent(layout[i].fid)) << "content differs from the card's file";
            break;
        case ddd::Appendix::GEN2_DATA:
            EXPECT_TRUE(records[i].value == card.g2FileContent(layout[i].fid))
                << "content differs from the card's file";
            break;
        case ddd::Appendix::SIGNATURE:
            EXPECT_EQ(records[i].value.size(), FIRST_GENERATION_SIGNATURE_SIZE);
            break;
        case ddd::Appendix::GEN2_SIGNATURE:
            EXPECT_EQ(records[i].value.size(), signatureSizeOf(profile.curve));
            break;
        }
    }
}

// A G1 profile gets no anchors. Every other profile gets exactly one, read from its curve's root
// certificate.
ddd::Gen2Trust trustFor(const simcard::Options& profile)
{
    ddd::Gen2Trust trust;
    if (profile.profile != simcard::Profile::G1)
        trust.anchors.push_back(ddd::readGen2TrustAnchorFile(rootCertificateOf(profile.curve)));
    return trust;
}

void expectEverySignatureValid(const std::vector<ddd::Record>& records, const simcard::Options& profile)
{
    const auto verification =
        ddd::verifyDownload(records, ddd::readRootKeyFile(paths::ROOT_PUBLIC_KEY), trustFor(profile));
    EXPECT_TRUE(verification.chainValid()) << verification.chainError;
    // The second-generation block must be present exactly when the profile is not G1.
    EXPECT_EQ(verification.hasGen2Block, profile.profile != simcard::Profile::G1);
    EXPECT_TRUE(verification.gen2ChainValid()) << verification.gen2ChainError;
    const auto signatures = std::count_if(records.begin(), records.end(), [](const auto& r) {
        return r.appendix == ddd::Appendix::SIGNATURE || r.appendix == ddd::Appendix::GEN2_SIGNATURE;
    });
    // Only entries equal to true are counted, so both false and nullopt (a signature left
    // unchecked) lower the count.
    const auto valid = std::count(verification.signatureValid.begin(), verification.signatureValid.end(),
                                  std::optional<bool>(true));
    const auto layout = expectedRecordLayout(profile);
    const auto expectedSignatures = std::count_if(layout.begin(), layout.end(), [](const auto& r) {
        return r.appendix == ddd::Appendix::SIGNATURE || r.appendix == ddd::Appendix::GEN2_SIGNATURE;
    });
    // Comparing with the expected layout catches signature records that are missing or extra.
    // Comparing with the valid count below then requires every one of them to verify.
    EXPECT_EQ(signatures, expectedSignatures);
    EXPECT_EQ(valid, signatures);
}

} // namespace

void expectCompleteDownloadOf(const std::vector<std::uint8_t>& file, const simcard::SimulatedDriverCard& card,
                              const simcard::Options& profile)
{
    std::vector<ddd::Record> records;
    // Any std::exception from the parser becomes one reported failure, and the content checks are
    // skipped.
    try {
        records = ddd::parseDownloadFile(file);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not a download file: " << e.what();
        return;
    }
    expectRecordsOfCard(records, card, profile);
    expectEverySignatureValid(records, profile);
}

} // namespace e2e

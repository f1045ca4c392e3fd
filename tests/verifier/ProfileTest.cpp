// Complete downloads of the simulated card in every profile and on every curve it has verify under its test
// PKI, and the independent verifier agrees.
#include "VerifierTestSupport.h"

#include "CardIdentity.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace verifiertest {
namespace {

using merlocard::verifier::Generation;
using merlocard::verifier::RootKind;
using simcard::Curve;
using simcard::LinkCertificate;
using simcard::Profile;

// A card profile, curve and link setting to simulate, and the generation the verifier must report
// for it.
struct ProfileCase {
    std::string name;
    Profile profile;
    Curve curve;
    LinkCertificate link;
    Generation generation;
};

void PrintTo(const ProfileCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// Every signature record and every certificate under a root.
std::size_t signaturesIn(const Records& records)
{
    // Signature records have odd appendices and data records even ones, so this counts every
    // signature of either generation.
    const auto signatures = std::ranges::count_if(records, [](const auto& record) { return record.appendix % 2 == 1; });
    // Each certificate's own signature is checked too. For a G2 download with a link certificate,
    // 0xC100 and 0xC108 in G1 plus 0xC101, 0xC108 and 0xC109 in G2 add five to the signature
    // records.
    const auto certificates = std::ranges::count_if(records, [](const auto& record) {
        return record.fid == 0xC100 || record.fid == 0xC108 || record.fid == 0xC101 || record.fid == 0xC109;
    });
    return static_cast<std::size_t>(signatures + certificates);
}

class ProfileTest : public ::testing::TestWithParam<ProfileCase> {};

// Verifies each case under test roots installed in a fresh directory, compares the result with the
// oracle, and checks which installed roots the chains ended at.
TEST_P(ProfileTest, verifiesUnderTheTestPkiAsTheOracleDoes)
{
    const auto& param = GetParam();
    const Records records = downloadOf(cardOptions(param.profile, param.curve, param.link));
    const Bytes file = carddownload::fileOf(records);
    RootsDirectory directory;
    directory.addTestRoots(param.curve);

    const Report report = merlocard::verifier::verifyDownload(file, directory.roots());

    EXPECT_TRUE(report.verified()) << describe(report);
    EXPECT_TRUE(report.missingRoots.empty()) << describe(report);
    EXPECT_EQ(report.generation, param.generation);
    // Includes certificate signatures as well as signature records; see signaturesIn.
    EXPECT_EQ(report.signaturesChecked, signaturesIn(records));
    EXPECT_TRUE(oracleAccepts(file, gen1TestRootKey(), {committedGen2File(param.curve, "root-certificate")}));

    ASSERT_FALSE(report.chainEnds.empty());
    EXPECT_EQ(report.chainEnds[0].application, Application::G1);
    // The G1 chain ends at the simulated card's root key identifier, loaded from the directory's
    // g1-root-key.bin.
    EXPECT_EQ(report.chainEnds[0].root.keyIdentifier, simcard::identity::ROOT_KEY_ID);
    EXPECT_EQ(report.chainEnds[0].root.provenance.file, directory.path() / "g1-root-key.bin");
    // A G1 card has no G2 chain, so there is exactly one end and the G2 checks below do not apply.
    if (param.generation == Generation::G1) {
        EXPECT_EQ(report.chainEnds.size(), 1u);
        return;
    }
    ASSERT_EQ(report.chainEnds.size(), 2u);
    const auto& gen2End = report.chainEnds[1];
    EXPECT_EQ(gen2End.application, Application::G2);
    EXPECT_EQ(gen2End.root.kind, RootKind::GEN2_ROOT_CERTIFICATE);
    EXPECT_EQ(gen2End.root.provenance.file, directory.path() / "g2-root-certificate.bin");
    // Only a PRESENT link gives a fileLink. An UNWRITTEN link gives none, the same as ABSENT.
    EXPECT_EQ(gen2End.fileLink.has_value(), param.link == LinkCertificate::PRESENT);
}

// Both G2 versions on four curves and all three link settings. G1 is tried on NIST P-256 only.
INSTANTIATE_TEST_SUITE_P(
    Cards, ProfileTest,
    ::testing::Values(
        ProfileCase{"G1", Profile::G1, Curve::NIST_P256, LinkCertificate::ABSENT, Generation::G1},
        ProfileCase{"G2V1NistP256", Profile::G2_V1, Curve::NIST_P256, LinkCertificate::ABSENT, Generation::G2_V1},
        ProfileCase{"G2V2NistP256", Profile::G2_V2, Curve::NIST_P256, LinkCertificate::ABSENT, Generation::G2_V2},
        ProfileCase{"G2V1BrainpoolP256", Profile::G2_V1, Curve::BRAINPOOL_P256, LinkCertificate::ABSENT, Generation::G2_V1},
        ProfileCase{"G2V2BrainpoolP384", Profile::G2_V2, Curve::BRAINPOOL_P384, LinkCertificate::ABSENT, Generation::G2_V2},
        ProfileCase{"G2V2BrainpoolP512", Profile::G2_V2, Curve::BRAINPOOL_P512, LinkCertificate::ABSENT, Generation::G2_V2},
        ProfileCase{"G2V1NistP256FileLink", Profile::G2_V1, Curve::NIST_P256, LinkCertificate::PRESENT, Generation::G2_V1},
        ProfileCase{"G2V2BrainpoolP384FileLink", Profile::G2_V2, Curve::BRAINPOOL_P384, LinkCertificate::PRESENT,
                    Generation::G2_V2},
        ProfileCase{"G2V1BrainpoolP512UnwrittenLink", Profile::G2_V1, Curve::BRAINPOOL_P512, LinkCertificate::UNWRITTEN,
                    Generation::G2_V1}),
    [](const auto& info) { return info.param.name; });

TEST(Identity, isTheSecondGenerationIdentificationWithItsCodePages)
{
    simcard::Options options = cardOptions(Profile::G2_V2);
    // Surname under code page 7 and first names under code page 1, each with bytes outside ASCII,
    // so any recoding would show.
    options.surname = simcard::HolderName{7, {0xC4, 0xCB, 0xD6, 0xC1}};
    options.firstNames = simcard::HolderName{1, {'J', 0xD6, 'R', 'G'}};
    Records records = downloadOf(options);
    // The first generation's copy says otherwise: the second generation's is taken.
    recordOf(records, 0x0520, G1_DATA).value[66] = 'X';

    const Report report = merlocard::verifier::verifyDownload(carddownload::fileOf(records), testRoots(options.curve));

    ASSERT_TRUE(report.identity.has_value());
    const auto& identity = *report.identity;
    // identification is the whole G2 record value, not one rebuilt from its fields.
    EXPECT_EQ(identity.identification, recordOf(records, 0x0520, G2_DATA).value);
    EXPECT_EQ(identity.cardNumber, simcard::identity::CARD_NUMBER);
    EXPECT_EQ(identity.surname.codePage, 7);
    // Names come back as the card's raw bytes padded with spaces: four bytes plus 31 spaces, 35 in
    // all.
    EXPECT_EQ(identity.surname.bytes, std::string("\xC4\xCB\xD6\xC1") + std::string(31, ' '));
    EXPECT_EQ(identity.firstNames.codePage, 1);
    EXPECT_EQ(identity.firstNames.bytes, std::string("J\xD6RG") + std::string(31, ' '));
    // Expiry is compared as a count since the epoch against the simulated card's expiry constant.
    EXPECT_EQ(identity.expiry.time_since_epoch().count(), simcard::identity::CARD_EXPIRY_DATE);
}

TEST(Identity, ofAFirstGenerationCardIsItsOnlyIdentification)
{
    Records records = downloadOf(cardOptions(Profile::G1));

    const Report report = merlocard::verifier::verifyDownload(carddownload::fileOf(records), testRoots(Curve::NIST_P256));

    ASSERT_TRUE(report.identity.has_value());
    EXPECT_EQ(report.identity->identification, recordOf(records, 0x0520, G1_DATA).value);
}

TEST(Layout, acceptsTheSignedFirstGenerationApplicationIdentificationAndChecksIt)
{
    Records records = downloadOf(cardOptions(Profile::G2_V1), {.signGen1ApplicationIdentification = true});
    // With signGen1ApplicationIdentification set, the layout holds a G1 signature record for
    // 0x0501, and recordOf must find it.
    ASSERT_NO_THROW(recordOf(records, 0x0501, G1_SIGNATURE));

    EXPECT_TRUE(merlocard::verifier::verifyDownload(carddownload::fileOf(records), testRoots(Curve::NIST_P256)).verified());

    // One bit of the signed data changed after signing must fail that signature and nothing else.
    recordOf(records, 0x0501, G1_DATA).value[2] ^= 0x01;
    const Report damaged = merlocard::verifier::verifyDownload(carddownload::fileOf(records), testRoots(Curve::NIST_P256));
    ASSERT_EQ(damaged.failures.size(), 1u) << describe(damaged);
    EXPECT_EQ(damaged.failures[0].text(), "G1 0x0501: signature does not verify");
}

TEST(Layout, acceptsTheRecordsInAnyOrderThatKeepsEachSignatureAfterItsData)
{
    const Records records = downloadOf(cardOptions(Profile::G2_V2));
    // The second generation first, each block's files back to front, pairs kept together.
    std::vector<Records> units;
    for (std::size_t index = 0; index < records.size(); ++index) {
        // A record forms a pair with the next one when the next appendix is one higher and odd,
        // meaning its signature. The reversal below then never splits a pair.
        const bool paired = index + 1 < records.size() && records[index + 1].appendix == records[index].appendix + 1
            && records[index + 1].appendix % 2 == 1;
        units.push_back(Records(records.begin() + static_cast<std::ptrdiff_t>(index),
                                records.begin() + static_cast<std::ptrdiff_t>(index + (paired ? 2 : 1))));
        // This skips the signature just taken into the pair. With the loop's own increment, a pair
        // at indexes 0 and 1 makes the next unit start at 2.
        index += paired ? 1 : 0;
    }
    std::ranges::reverse(units);
    Records reordered;
    for (const auto& unit : units) {
        reordered.insert(reordered.end(), unit.begin(), unit.end());
    }

    const Report report = merlocard::verifier::verifyDownload(carddownload::fileOf(reordered), testRoots(Curve::NIST_P256));

    EXPECT_TRUE(report.verified()) << describe(report);
    EXPECT_EQ(report.generation, Generation::G2_V2);
}

TEST(Layout, takesALinkCertificateRecordOfZerosForNoLinkCertificate)
{
    Records records = downloadOf(cardOptions(Profile::G2_V1));
    const auto caCertificate = std::ranges::find_if(
        records, [](const auto& record) { return record.fid == 0xC108 && record.appendix == G2_DATA; });
    // A link-certificate record of zeros placed right after the G2 CA certificate must mean no
    // link certificate and must not fail verification.
    records.insert(caCertificate + 1, carddownload::Record{0xC109, G2_DATA, Bytes(204, 0x00)});

    const Report report = merlocard::verifier::verifyDownload(carddownload::fileOf(records), testRoots(Curve::NIST_P256));

    EXPECT_TRUE(report.verified()) << describe(report);
}

} // namespace
} // namespace verifiertest

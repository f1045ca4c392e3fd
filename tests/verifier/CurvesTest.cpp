// Second-generation blocks on every curve and mixes of curves, made with the oracle's libgcrypt PKI:
// the simulated card has only some of the curves.
#include "VerifierTestSupport.h"

#include "Gen2TestPki.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace verifiertest {
namespace {

using ddd::test::Gen2Card;
using ddd::test::TestCurve;

// One parametrised case. As the mixed case names show, the curves are given in root, CA, card
// order, and newRoot is an optional curve for a new root.
struct CurvesCase {
    std::string name;
    Gen2Card::Curves curves;
    std::optional<TestCurve> newRoot; // a link certificate in the download leads to it
};

// Prints only the case name, so gtest shows a readable parameter instead of the raw curves and
// optional.
void PrintTo(const CurvesCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class CurvesTest : public ::testing::TestWithParam<CurvesCase> {};

// Builds a card on the case's curves, optionally links it to a new root, and expects both the
// verifier and the libgcrypt oracle to accept the download under the G1 test key and the card's
// root certificate.
TEST_P(CurvesTest, verifiesWithEachSignatureHashedAsItsSignersCurveSets)
{
    Gen2Card card(GetParam().curves);
    if (GetParam().newRoot) {
        // Called before the download is signed, so the link certificate is in the records that
        // fileOf writes out.
        card.linkToNewRoot(*GetParam().newRoot);
    }
    const Bytes file = carddownload::fileOf(downloadSignedBy(card));
    RootsDirectory directory;
    directory.add("g1-root-key.bin", gen1TestRootKey());
    directory.add("g2-root-certificate.bin", card.rootCertificate);

    const Report report = merlocard::verifier::verifyDownload(file, directory.roots());

    EXPECT_TRUE(report.verified()) << describe(report);
    EXPECT_TRUE(report.missingRoots.empty()) << describe(report);
    // Two chain ends: index 0 for the G1 application and index 1 for G2.
    ASSERT_EQ(report.chainEnds.size(), 2u);
    // The G2 chain end carries a fileLink exactly when the case put a link certificate into the
    // download.
    EXPECT_EQ(report.chainEnds[1].fileLink.has_value(), GetParam().newRoot.has_value());
    EXPECT_TRUE(oracleAccepts(file, gen1TestRootKey(), {card.rootCertificate}));
}

// Root, CA and card all on one curve, named by the label from factsOf, with no link.
CurvesCase sameCurve(TestCurve curve)
{
    return {ddd::test::factsOf(curve).label, {curve, curve, curve}, std::nullopt};
}

// Six single-curve cases, three mixed chains and two links to a root on a larger curve. The lambda
// makes each case's name the test suffix.
INSTANTIATE_TEST_SUITE_P(
    Curves, CurvesTest,
    ::testing::Values(sameCurve(TestCurve::NIST_P256), sameCurve(TestCurve::BRAINPOOL_P256),
                      sameCurve(TestCurve::NIST_P384), sameCurve(TestCurve::BRAINPOOL_P384),
                      sameCurve(TestCurve::BRAINPOOL_P512), sameCurve(TestCurve::NIST_P521),
                      CurvesCase{"RootP521CaP384CardP256",
                                 {TestCurve::NIST_P521, TestCurve::NIST_P384, TestCurve::NIST_P256},
                                 std::nullopt},
                      CurvesCase{"RootBrainpoolP512CaP256CardBrainpoolP384",
                                 {TestCurve::BRAINPOOL_P512, TestCurve::NIST_P256, TestCurve::BRAINPOOL_P384},
                                 std::nullopt},
                      CurvesCase{"RootP256CaBrainpoolP256CardP521",
                                 {TestCurve::NIST_P256, TestCurve::BRAINPOOL_P256, TestCurve::NIST_P521},
                                 std::nullopt},
                      CurvesCase{"P256LinkToP384Root",
                                 {TestCurve::NIST_P256, TestCurve::NIST_P256, TestCurve::NIST_P256},
                                 TestCurve::NIST_P384},
                      CurvesCase{"BrainpoolP384LinkToP521Root",
                                 {TestCurve::BRAINPOOL_P384, TestCurve::BRAINPOOL_P384, TestCurve::BRAINPOOL_P384},
                                 TestCurve::NIST_P521}),
    [](const auto& info) { return info.param.name; });

// A certificate that decodes and is validly signed but is wrong for its place. damage edits the
// card before issue, fid is the file that must be blamed, and text is the expected reason.
struct CertificateFault {
    std::string name;
    std::function<void(Gen2Card&)> damage;
    std::uint16_t fid;
    std::string text; // after the file: what is wrong in plain words, then how it showed
};

void PrintTo(const CertificateFault& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class CertificateFaultTest : public ::testing::TestWithParam<CertificateFault> {};

// Certificates that decode and are signed right, but are not what their place in the chain needs.
TEST_P(CertificateFaultTest, namesTheCertificate)
{
    Gen2Card card;
    // Taken before damage and issue run, so the directory installs the root as it was first made,
    // even when a case replaces the root key.
    const Bytes installedRoot = card.rootCertificate;
    GetParam().damage(card);
    // issue runs after damage, so the certificates are produced from the altered content.
    card.issue();
    const Bytes file = carddownload::fileOf(downloadSignedBy(card));
    RootsDirectory directory;
    directory.add("g1-root-key.bin", gen1TestRootKey());
    directory.add("g2-root-certificate.bin", installedRoot);

    const Report report = merlocard::verifier::verifyDownload(file, directory.roots());

    ASSERT_EQ(report.failures.size(), 1u) << describe(report);
    EXPECT_EQ(report.failures[0].application, Application::G2);
    EXPECT_EQ(report.failures[0].fid, GetParam().fid);
    // The failure text is the application, the file name from fidText and the reason, joined as
    // "G2 <fid>: <reason>".
    EXPECT_EQ(report.failures[0].text(), "G2 " + merlocard::verifier::fidText(GetParam().fid) + ": " + GetParam().text);
    // The oracle must reject the same download.
    EXPECT_FALSE(oracleAccepts(file, gen1TestRootKey(), {installedRoot}));
}

// The faults are on the card sign certificate 0xC101 and the CA certificate 0xC108: a wrong role
// byte, a wrong profile, an authority one bit off, and a CA certificate signed by an unrelated
// P-256 key while its issuer name is left as it was.
INSTANTIATE_TEST_SUITE_P(
    Faults, CertificateFaultTest,
    ::testing::Values(
        CertificateFault{"CardSignCertificateForAnotherRole",
                         [](Gen2Card& card) { card.cardContent.equipmentType = 0x01; }, 0xC101,
                         "certificate of another kind than this file holds (holder authorisation ff534d52445401, expected role 11)"},
        CertificateFault{"CaCertificateOfACardRole",
                         [](Gen2Card& card) { card.memberStateContent.equipmentType = 0x11; }, 0xC108,
                         "certificate of another kind than this file holds (holder authorisation ff534d52445411, expected role 0e)"},
        CertificateFault{"OtherProfile", [](Gen2Card& card) { card.cardContent.profile = 0x01; }, 0xC101,
                         "certificate of a format the tachograph does not use (profile identifier 01, expected 00)"},
        CertificateFault{"CardSignCertificateOfAnotherAuthority",
                         [](Gen2Card& card) { card.cardContent.authority[7] ^= 0x01; }, 0xC101,
                         "certificate is not issued by the download's CA certificate (its authority 0f46202007000100 is not the "
                         "CA certificate's key 0f46202007000101)"},
        CertificateFault{"CaSignedByAnotherKeyUnderTheRootsName",
                         [](Gen2Card& card) { card.rootKey = ddd::test::TestKey(ddd::test::TestCurve::NIST_P256); },
                         0xC108, "certificate is not signed by root fd4543200100ff01 (signature does not verify)"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace verifiertest

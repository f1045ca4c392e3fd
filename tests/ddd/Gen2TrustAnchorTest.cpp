/*
 * Tests Gen2TrustAnchor::fromCertificate: it accepts a Gen2Card's self-signed root and rejects
 * other certificates. A rejection must throw InvalidCertificate whose message contains the case's
 * reason.
 */
#include "Gen2TestPki.h"

#include "ddd/Gen2TrustAnchor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace ddd::test {
namespace {

// The root uses a different curve from the rest; the anchor must report the root's own point and
// holder.
TEST(Gen2TrustAnchor, TakesASelfSignedRoot)
{
    const Gen2Card card(Gen2Card::Curves{TestCurve::BRAINPOOL_P384, TestCurve::NIST_P256, TestCurve::NIST_P256});
    const Gen2TrustAnchor anchor = Gen2TrustAnchor::fromCertificate(card.rootCertificate);
    EXPECT_EQ(anchor.certificate().publicPoint, card.rootKey.publicPoint());
    EXPECT_EQ(anchor.certificate().holderReference, card.rootContent.holder);
}

// make returns the certificate to try, and reason is the expected substring of the error.
struct AnchorCase {
    std::string name;
    std::function<Bytes(Gen2Card&)> make;
    std::string reason;
};

void PrintTo(const AnchorCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class NotATrustAnchor : public ::testing::TestWithParam<AnchorCase> {};

// Returning normally fails the test; any other exception type escapes and fails it too.
TEST_P(NotATrustAnchor, IsRefused)
{
    Gen2Card card;
    const Bytes certificate = GetParam().make(card);
    try {
        Gen2TrustAnchor::fromCertificate(certificate);
        FAIL() << "accepted";
    } catch (const InvalidCertificate& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().reason), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, NotATrustAnchor,
    ::testing::Values(
        AnchorCase{"MemberStateCertificate", [](Gen2Card& card) { return card.memberStateCertificate; },
                   "equipment type 0e, expected 0d"},
        AnchorCase{"NamingAnotherAuthority",
                   [](Gen2Card& card) {
                       // Flipping one bit makes authority differ from holder.
                       card.rootContent.authority[0] ^= 0x01;
                       return certificateOf(card.rootContent, card.rootKey, card.rootKey);
                   },
                   "not self-signed"},
        AnchorCase{"SignedByAnotherKey",
                   [](Gen2Card& card) { return certificateOf(card.rootContent, card.rootKey, card.cardKey); },
                   "signature does not verify with the key of the root itself"},
        AnchorCase{"OfAnotherProfile",
                   [](Gen2Card& card) {
                       // 0x02 replaces the 0x00 that Gen2Card writes everywhere.
                       card.rootContent.profile = 0x02;
                       return certificateOf(card.rootContent, card.rootKey, card.rootKey);
                   },
                   "profile identifier 02"},
        AnchorCase{"NotACertificate", [](Gen2Card&) { return Bytes(144, 0x42); }, "expected tag 7f21, found 42"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace ddd::test

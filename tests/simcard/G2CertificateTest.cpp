/*
 * Checks the second-generation certificates a simulated driver card holds, once per curve case,
 * against the committed root certificate and the committed PEM keys. checkedCertificate parses a
 * certificate and asserts the fields that every certificate of a curve shares. The tests then link
 * certificates by matching authority and holder references, and by verifying each ECDSA signature
 * with the issuer's public point through signedBy. Certificates are read by FID from the card's G2
 * content, with the equipment type expected of each: 0xC101 card sign, 0xC108 MSCA, 0xC109 link
 * and 0xC100 card MA. A last test reissues every certificate from the committed keys and compares
 * the signed bodies with the committed files.
 */
#include "CardTestSupport.h"
#include "G2Pki.h"
#include "G2TestSupport.h"
#include "VerifyingKey.h"
#include "ddd/Gen2Certificate.h"
#include "ddd/Tlv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

namespace simcard::test {
namespace {

// These are the last byte of the holder authorisation each certificate must carry, passed to
// authorisation() by checkedCertificate. ERCA is expected of both the root certificate and the
// link certificate.
constexpr std::uint8_t CARD_MA = 0x01;
constexpr std::uint8_t ERCA = 0x0D;
constexpr std::uint8_t MSCA = 0x0E;
constexpr std::uint8_t CARD_SIGN = 0x11;

// 2026-12-01, a reference time inside every validity period.
constexpr std::chrono::sys_seconds REFERENCE_TIME{std::chrono::seconds(0x6B0E0E00)};

Bytes authorisation(std::uint8_t equipmentType)
{
    // A fixed six-byte prefix followed by the equipment type byte, so CARD_SIGN yields a
    // seven-byte value ending in 0x11.
    return {0xFF, 0x53, 0x4D, 0x52, 0x44, 0x54, equipmentType};
}

// Bytes of the outer length: 2 for 81 xx, 3 for 82 xx xx.
std::size_t outerLengthBytes(const Bytes& certificate)
{
    // The encoding of the outer 0x7F21 TLV is the two tag bytes, the length bytes and the value.
    // Subtracting the value size and the 2 tag bytes leaves the length field: for 7F 21 81 C8 with
    // a 200-byte value, 204 - 200 - 2 = 2.
    const ddd::Tlv outer = ddd::TlvReader(certificate).read(0x7F21);
    return outer.encoded.size() - outer.value.size() - 2;
}

// Checks what every certificate of the curve must have and returns it parsed.
ddd::Gen2Certificate checkedCertificate(const Bytes& certificate, const CurveCase& curve, std::uint8_t equipmentType)
{
    const ddd::Gen2Certificate parsed = ddd::parseGen2Certificate(certificate);
    EXPECT_EQ(certificate.size(), curve.certificateSize);
    // With minimal DER, a value under 256 bytes takes 81 xx, so the certificate totals value + 4
    // bytes. A 204-byte certificate gives 200 < 0x100 and expects 2 length bytes; a larger value
    // needs 82 xx xx and expects 3.
    EXPECT_EQ(outerLengthBytes(certificate), curve.certificateSize - 4 < 0x100 ? 2u : 3u) << "minimal DER length";
    EXPECT_EQ(parsed.profileIdentifier, 0x00);
    EXPECT_EQ(parsed.holderAuthorisation, authorisation(equipmentType));
    EXPECT_EQ(Bytes(parsed.curve->oid.begin(), parsed.curve->oid.end()), curve.oid);
    // An uncompressed point is 0x04 followed by both coordinates, and the plain signature is r and
    // s of the same width. The point is therefore one byte longer than the signature.
    EXPECT_EQ(parsed.publicPoint.size(), 1 + curve.signatureSize);
    EXPECT_EQ(parsed.publicPoint.front(), 0x04) << "uncompressed";
    EXPECT_EQ(parsed.authorityReference.size(), 8u);
    EXPECT_EQ(parsed.holderReference.size(), 8u);
    // The effective date must be at or before REFERENCE_TIME and the expiry strictly after it. The
    // check uses that fixed instant, not the clock.
    EXPECT_LE(parsed.effectiveDate, REFERENCE_TIME);
    EXPECT_LT(REFERENCE_TIME, parsed.expirationDate);
    EXPECT_EQ(parsed.signature.size(), curve.signatureSize);
    return parsed;
}

// True when the issuer's public point, on the curve's OpenSSL group, verifies the ECDSA signature
// over the certificate's signed body with the curve's digest. No reference matching is done here.
bool signedBy(const ddd::Gen2Certificate& certificate, const ddd::Gen2Certificate& issuer, const CurveCase& curve)
{
    return openssl::VerifyingKey::fromPoint(curve.opensslGroup, issuer.publicPoint)
        .verifiesEcdsa(curve.digest, certificate.signedBody, certificate.signature);
}

Bytes committedPoint(const CurveCase& curve, const std::string& pemName)
{
    // Public point derived from a committed private-key PEM of the curve, for comparison with the
    // point a certificate carries.
    return openssl::VerifyingKey::fromPrivateKeyFile(committedPath(curve.name, pemName)).ecPoint();
}

Bytes cardSignPoint(const SimulatedDriverCard& card)
{
    // The key the card itself reports for G2 signing, taken independently of any certificate file.
    return openssl::VerifyingKey::fromDer(card.g2PublicKeyDer()).ecPoint();
}

Bytes pointIn(const Bytes& certificate)
{
    return ddd::parseGen2Certificate(certificate).publicPoint;
}

ddd::Gen2Certificate committedRoot(const CurveCase& curve)
{
    // The committed root, checked as an ERCA certificate; every chain test starts from it.
    return checkedCertificate(readCommittedFile(curve.name, "root-certificate.bin"), curve, ERCA);
}

class G2CertificateTest : public ::testing::TestWithParam<CurveCase> {};

TEST_P(G2CertificateTest, ChainVerifiesFromTheCommittedRoot)
{
    const auto& curve = GetParam();
    // With no link option given, the MSCA is expected to hang directly under the committed root.
    const SimulatedDriverCard card = g2Card(Profile::G2_V2, curve.curve);
    const auto root = committedRoot(curve);
    const auto msca = checkedCertificate(card.g2FileContent(0xC108), curve, MSCA);
    const auto cardSign = checkedCertificate(card.g2FileContent(0xC101), curve, CARD_SIGN);

    EXPECT_EQ(root.authorityReference, root.holderReference) << "self-signed";
    EXPECT_TRUE(signedBy(root, root, curve));
    EXPECT_EQ(msca.authorityReference, root.holderReference);
    EXPECT_TRUE(signedBy(msca, root, curve));
    EXPECT_EQ(cardSign.authorityReference, msca.holderReference);
    EXPECT_TRUE(signedBy(cardSign, msca, curve));
    // Guards against a chain that skips the MSCA: the card sign certificate must fail under the
    // root's key.
    EXPECT_FALSE(signedBy(cardSign, root, curve));
}

TEST_P(G2CertificateTest, CardSignCertificateHoldsTheCardsKeyAndSerialNumber)
{
    const SimulatedDriverCard card = g2Card(Profile::G2_V1, GetParam().curve);
    const auto cardSign = checkedCertificate(card.g2FileContent(0xC101), GetParam(), CARD_SIGN);
    EXPECT_EQ(cardSign.publicPoint, cardSignPoint(card));
    // The holder reference must equal bytes 1 to 8 of the card's EF 0x0002.
    EXPECT_EQ(cardSign.holderReference, slice(card.fileContent(0x0002), 1, 8)) << "extended serial number";
}

TEST_P(G2CertificateTest, CardMaCertificateIsAPlausibleCardCertificate)
{
    const auto& curve = GetParam();
    const SimulatedDriverCard card = g2Card(Profile::G2_V1, curve.curve);
    const auto msca = checkedCertificate(card.g2FileContent(0xC108), curve, MSCA);
    const auto cardMa = checkedCertificate(card.g2FileContent(0xC100), curve, CARD_MA);
    EXPECT_EQ(cardMa.holderReference, slice(card.fileContent(0x0002), 1, 8));
    EXPECT_TRUE(signedBy(cardMa, msca, curve));
    // The mutual-authentication key must differ from the signing key, although both certificates
    // share issuer and holder reference.
    EXPECT_NE(cardMa.publicPoint, cardSignPoint(card));
}

// The committed root does not sign the card's chain; only the link leads from it to the new root that does.
TEST_P(G2CertificateTest, LinkCertificateLeadsFromTheCommittedRootToTheNewOne)
{
    const auto& curve = GetParam();
    const SimulatedDriverCard card = g2Card(Profile::G2_V2, curve.curve, LinkCertificate::PRESENT);
    const auto root = committedRoot(curve);
    const auto link = checkedCertificate(card.g2FileContent(0xC109), curve, ERCA);
    const auto msca = checkedCertificate(card.g2FileContent(0xC108), curve, MSCA);
    const auto cardSign = checkedCertificate(card.g2FileContent(0xC101), curve, CARD_SIGN);

    EXPECT_EQ(link.authorityReference, root.holderReference);
    EXPECT_NE(link.holderReference, root.holderReference);
    EXPECT_NE(link.publicPoint, root.publicPoint);
    EXPECT_TRUE(signedBy(link, root, curve));
    EXPECT_EQ(msca.authorityReference, link.holderReference);
    EXPECT_TRUE(signedBy(msca, link, curve));
    // With the link present, the new root signs the MSCA, so the committed root's key must fail on
    // it.
    EXPECT_FALSE(signedBy(msca, root, curve));
    EXPECT_TRUE(signedBy(cardSign, msca, curve));
    // Ties the link's subject key to the committed new-root.pem file.
    EXPECT_EQ(link.publicPoint, committedPoint(curve, "new-root.pem"));
}

TEST_P(G2CertificateTest, WithoutALinkTheRootSignsTheMsca)
{
    // An absent link EF and an EF that exists but holds no certificate must both leave the MSCA
    // under the committed root.
    for (const auto link : {LinkCertificate::ABSENT, LinkCertificate::UNWRITTEN}) {
        const SimulatedDriverCard card = g2Card(Profile::G2_V1, GetParam().curve, link);
        const auto msca = checkedCertificate(card.g2FileContent(0xC108), GetParam(), MSCA);
        EXPECT_TRUE(signedBy(msca, committedRoot(GetParam()), GetParam()));
    }
}

TEST_P(G2CertificateTest, CommittedCertificatesCarryTheCommittedKeys)
{
    const auto& curve = GetParam();
    const SimulatedDriverCard card = g2Card(Profile::G2_V1, curve.curve);
    // Each certificate's point must match the private key file it was issued for, so a stale key
    // file or certificate file shows up here.
    EXPECT_EQ(committedRoot(curve).publicPoint, committedPoint(curve, "root.pem"));
    EXPECT_EQ(pointIn(card.g2FileContent(0xC108)), committedPoint(curve, "msca.pem"));
    EXPECT_EQ(pointIn(card.g2FileContent(0xC101)), committedPoint(curve, "card-sign.pem"));
    EXPECT_EQ(pointIn(card.g2FileContent(0xC100)), committedPoint(curve, "card-ma.pem"));
}

std::string committedPem(const CurveCase& curve, const std::string& name)
{
    // The committed PEM bytes as text, for EcKey::fromPem.
    const Bytes bytes = readCommittedFile(curve.name, name);
    return std::string(bytes.begin(), bytes.end());
}

// Catches certificate files left behind when the identities, dates or keys change:
// issued anew, every certificate must differ from the committed one only in its signature.
TEST_P(G2CertificateTest, CommittedCertificatesAreWhatTheKeysIssueToday)
{
    const auto& curve = GetParam();
    const auto& parameters = parametersOf(curve.curve);
    const auto key = [&](const char* name) { return EcKey::fromPem(committedPem(curve, name), parameters); };
    // Keys go in as root, new root, MSCA, card sign, card MA; issueG2Certificates returns the six
    // certificates that are paired with their committed files below.
    const auto fresh = issueG2Certificates(
        {key("root.pem"), key("new-root.pem"), key("msca.pem"), key("card-sign.pem"), key("card-ma.pem")});
    const std::pair<const Bytes*, const char*> pairs[]{
        {&fresh.root, "root-certificate.bin"},
        {&fresh.link, "link-certificate.bin"},
        {&fresh.msca, "msca-certificate.bin"},
        {&fresh.mscaUnderNewRoot, "msca-certificate-under-new-root.bin"},
        {&fresh.cardSign, "card-sign-certificate.bin"},
        {&fresh.cardMa, "card-ma-certificate.bin"},
    };
    for (const auto& [issued, file] : pairs) {
        // Only the signed bodies are compared, which leaves the signature out; the file name is
        // printed on a mismatch.
        EXPECT_EQ(ddd::parseGen2Certificate(*issued).signedBody,
                  ddd::parseGen2Certificate(readCommittedFile(curve.name, file)).signedBody)
            << file;
    }
}

// Runs each parameterised test once per curveCases() entry, named by its label.
INSTANTIATE_TEST_SUITE_P(Curves, G2CertificateTest, ::testing::ValuesIn(curveCases()),
                         [](const auto& info) { return info.param.label; });

TEST(G2Certificates, BothLongDerLengthFormsOccurAcrossTheCurves)
{
    const Bytes p256 = g2Card(Profile::G2_V1, Curve::NIST_P256).g2FileContent(0xC101);
    const Bytes p512 = g2Card(Profile::G2_V1, Curve::BRAINPOOL_P512).g2FileContent(0xC101);
    // The P-256 card sign certificate uses one length byte after 81 (0xC8, 200), and the Brainpool
    // P-512 one uses two bytes after 82 (0x014C, 332). A parser must therefore handle both long
    // forms.
    EXPECT_EQ(slice(p256, 0, 4), hex("7F 21 81 C8"));
    EXPECT_EQ(slice(p512, 0, 5), hex("7F 21 82 01 4C"));
}

} // namespace
} // namespace simcard::test

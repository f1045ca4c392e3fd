/*
 * Replays the second-generation part of a card download through APDUs on simulated driver cards,
 * with one case per profile, curve and link option. Certificates are read from their EFs by first
 * reading a five-byte TLV head to learn the full size. The list of signed EFs depends on the
 * version bytes found in EF 0x0501. Each EF on that list is hashed, read whole and signed by the
 * card, and the signature is checked against the card's G2 public key. The download time EF is
 * then written in both applications and both stores are checked.
 */
#include "CardTestSupport.h"
#include "G2TestSupport.h"
#include "VerifyingKey.h"
#include "ddd/Gen2Certificate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace simcard::test {
namespace {

// In download order.
const std::vector<std::uint16_t> SIGNED_V1_EFS{0x0501, 0x0520, 0x0521, 0x0502, 0x0503, 0x0504, 0x0505,
                                               0x0506, 0x0507, 0x0508, 0x0522, 0x0523, 0x0524};
// These EFs are signed only when bytes 1 and 2 of EF 0x0501 read 01 and at least 01. They are
// inserted right after 0x0501, giving 19 EFs instead of 13.
const std::vector<std::uint16_t> SIGNED_V2_ONLY_EFS{0x0525, 0x0526, 0x0527, 0x0528, 0x0529, 0x0530};

// Nothing when the EF is absent or holds no certificate.
std::optional<Bytes> readCertificate(SimulatedDriverCard& card, std::uint16_t fid)
{
    // Any selection status other than 0x9000, such as 6A 82 for an absent EF, yields nothing.
    if (statusOf(card.transmit(selectFile(fid))) != 0x9000) {
        return std::nullopt;
    }
    const Bytes header = readWholeFile(card, 5);
    // An EF not starting 7F 21 yields nothing; an unwritten link EF of zeros is one such case.
    if (header[0] != 0x7F || header[1] != 0x21) {
        return std::nullopt;
    }
    // With 81 xx the value follows 4 header bytes, so 81 C8 gives 200 + 4 = 204. Any other third
    // byte is read as 82 xx xx, so 82 01 4C gives 332 + 5 = 337.
    const std::size_t size = header[2] == 0x81 ? header[3] + 4u : (header[3] << 8 | header[4]) + 5u;
    return readWholeFile(card, size);
}

struct DownloadCase {
    std::string name;
    Profile profile;
    std::size_t curve; // index into curveCases()
    LinkCertificate link;
    // How many of EFs 0xC101, 0xC108 and 0xC109 hold a certificate: 3 with a link present, 2
    // otherwise.
    std::size_t certificates;
    std::size_t signedEfs;
};

// Lets gtest print a case by its name.
void PrintTo(const DownloadCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class G2DownloadTest : public ::testing::TestWithParam<DownloadCase> {};

// The G2 block as a download tool reads it, after the MF's EFs and before
// stamping both applications: every EF read equals the card's and every
// signature verifies.
TEST_P(G2DownloadTest, EveryEfReadsWholeAndEverySignatureVerifies)
{
    const auto& param = GetParam();
    const CurveCase& curve = curveCases().at(param.curve);
    SimulatedDriverCard card = g2Card(param.profile, curve.curve, param.link);
    // EF 0x0002 is read under the MF before the G2 application is entered. The card sign holder
    // reference is later matched against bytes 1 to 8 of it.
    expectOk(card, selectMasterFile());
    expectOk(card, selectFile(0x0002));
    const Bytes icc = expectOk(card, readBinary(0, 25));
    expectOk(card, selectTachographG2());

    std::size_t certificates = 0;
    for (const std::uint16_t fid : {0xC101, 0xC108, 0xC109}) {
        if (const auto certificate = readCertificate(card, fid)) {
            EXPECT_EQ(*certificate, card.g2FileContent(fid)) << std::hex << fid;
            ++certificates;
        }
    }
    EXPECT_EQ(certificates, param.certificates);
    EXPECT_EQ(ddd::parseGen2Certificate(card.g2FileContent(0xC101)).holderReference, slice(icc, 1, 8));

    expectOk(card, selectFile(0x0501));
    const Bytes identification = readWholeFile(card, 17);
    std::vector<std::uint16_t> signedEfs = SIGNED_V1_EFS;
    if (identification[1] == 0x01 && identification[2] >= 0x01) {
        signedEfs.insert(signedEfs.begin() + 1, SIGNED_V2_ONLY_EFS.begin(), SIGNED_V2_ONLY_EFS.end());
    }
    EXPECT_EQ(signedEfs.size(), param.signedEfs);
    const auto cardSignKey = openssl::VerifyingKey::fromDer(card.g2PublicKeyDer());
    for (const auto fid : signedEfs) {
        expectOk(card, selectFile(fid));
        // The hash is taken while the EF is selected, before the read. The signature request then
        // uses the curve's signature size as its Le.
        expectOk(card, performHash());
        // The expected size is taken from the card's own G2 content, so the read covers the whole
        // EF.
        const Bytes data = readWholeFile(card, card.g2FileContent(fid).size());
        const Bytes signature = expectOk(card, computeSignature(static_cast<std::uint8_t>(curve.signatureSize)));
        EXPECT_EQ(data, card.g2FileContent(fid)) << std::hex << fid;
        EXPECT_TRUE(cardSignKey.verifiesEcdsa(curve.digest, data, signature)) << std::hex << fid;
    }

    const Bytes stamp = hex("6A 1B 2C 3D");
    // The same stamp goes to EF 0x050E in the G1 application and then the G2 application. Each
    // application keeps its own copy, so both stores must show it.
    for (const Bytes& selectApplication : {selectTachograph(), selectTachographG2()}) {
        expectOk(card, selectApplication);
        expectOk(card, selectFile(0x050E));
        expectOk(card, updateBinary(0, stamp));
    }
    EXPECT_EQ(card.fileContent(0x050E), stamp);
    EXPECT_EQ(card.g2FileContent(0x050E), stamp);
}

// signedEfs follows the profile, 13 for G2_V1 and 19 for G2_V2. The curve field is an index into
// curveCases().
INSTANTIATE_TEST_SUITE_P(
    Cards, G2DownloadTest,
    ::testing::Values(DownloadCase{"V1NistP256WithLink", Profile::G2_V1, 0, LinkCertificate::PRESENT, 3, 13},
                      DownloadCase{"V1BrainpoolP256", Profile::G2_V1, 1, LinkCertificate::ABSENT, 2, 13},
                      DownloadCase{"V2BrainpoolP384UnwrittenLink", Profile::G2_V2, 2, LinkCertificate::UNWRITTEN, 2, 19},
                      DownloadCase{"V2BrainpoolP512WithLink", Profile::G2_V2, 3, LinkCertificate::PRESENT, 3, 19}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace simcard::test

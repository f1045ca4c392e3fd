/*
 * Tests parseGen2Certificate on certificates built by the test PKI helpers. A well-formed card
 * certificate must give back every field on each supported curve. Every truncation must be
 * refused, and every single-byte change must end either in a result or in InvalidCertificate. A
 * table of encoding faults on a P-256 certificate must each be refused with a message naming the
 * fault. Faults are made either by editing the list of body fields before signing or by changing
 * bytes of the finished encoding.
 */
#include "Gen2TestPki.h"

#include "ddd/Gen2Certificate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace ddd::test {
namespace {

// Authority and holder references hold 8 bytes each, the size the ShortAuthorityReference case
// demands for tag 42.
const Bytes AUTHORITY{0x0F, 0x46, 0x20, 0x20, 0x07, 0x00, 0x01, 0x01};
const Bytes HOLDER{0x00, 0x12, 0x34, 0x56, 0x01, 0x24, 0x01, 0x42};
// Seconds since the Unix epoch, as the decoding test compares them with the counts of
// effectiveDate and expirationDate.
constexpr std::uint32_t EFFECTIVE = 1700000000;
constexpr std::uint32_t EXPIRATION = 1860000000;

// Content of a card-signing certificate with profile identifier 0; the decoding tests and the
// field helpers all start from it.
CertificateContent cardContent()
{
    return {0x00, AUTHORITY, CARD_SIGN_TYPE, HOLDER, EFFECTIVE, EXPIRATION};
}

// Returns the InvalidCertificate message, or "accepted" when parsing succeeds. Any other exception
// propagates out of the calling test.
std::string reasonOfRefusal(const Bytes& encoded)
{
    try {
        parseGen2Certificate(encoded);
    } catch (const InvalidCertificate& error) {
        return error.what();
    }
    return "accepted";
}

struct CurveCase {
    TestCurve curve;
    // Total encoded size. For P-256 it is 204: a 4-byte header 7F 21 81 C8 plus 200 bytes of
    // content.
    std::size_t certificateSize; // signer and subject on the same curve
    // 0x81 means one length byte follows (lengths up to 255) and 0x82 means two; the 384-bit and
    // larger curves push the content past 255 bytes.
    std::uint8_t lengthForm;     // first length byte of 7F 21
};

class Gen2CertificateDecoding : public ::testing::TestWithParam<CurveCase> {};

TEST_P(Gen2CertificateDecoding, GivesEveryFieldOfAWellFormedCertificate)
{
    const TestKey key(GetParam().curve);
    const Bytes encoded = certificateOf(cardContent(), key, key);
    ASSERT_EQ(encoded.size(), GetParam().certificateSize);
    ASSERT_EQ(encoded[2], GetParam().lengthForm);

    const Gen2Certificate certificate = parseGen2Certificate(encoded);
    const CurveFacts& facts = factsOf(GetParam().curve);
    EXPECT_EQ(certificate.curve->name, facts.gcryptName);
    // r and s are concatenated, one coordinate size each, e.g. 64 bytes for P-256.
    EXPECT_EQ(certificate.curve->signatureSize(), 2 * facts.coordinateSize);
    EXPECT_EQ(certificate.profileIdentifier, 0x00);
    EXPECT_EQ(certificate.authorityReference, AUTHORITY);
    EXPECT_EQ(certificate.holderReference, HOLDER);
    EXPECT_EQ(certificate.equipmentType(), CARD_SIGN_TYPE);
    EXPECT_EQ(certificate.publicPoint, key.publicPoint());
    EXPECT_EQ(certificate.effectiveDate.time_since_epoch().count(), EFFECTIVE);
    EXPECT_EQ(certificate.expirationDate.time_since_epoch().count(), EXPIRATION);
    EXPECT_EQ(certificate.signature.size(), 2 * facts.coordinateSize);
    // The signature must be the final bytes of the encoding.
    EXPECT_EQ(Bytes(encoded.end() - static_cast<std::ptrdiff_t>(certificate.signature.size()), encoded.end()),
              certificate.signature);
    // The outer header is tag 7F 21 plus its length. 81 and one byte gives 4 bytes; 82 and two
    // bytes gives 5.
    const std::size_t outerHeader = GetParam().lengthForm == 0x81 ? 4 : 5;
    // signedBody is the whole 7F4E element exactly as it stands in the encoding, header included,
    // which is why it starts with 7F 4E.
    EXPECT_EQ(Bytes(encoded.begin() + static_cast<std::ptrdiff_t>(outerHeader),
                    encoded.begin() + static_cast<std::ptrdiff_t>(outerHeader + certificate.signedBody.size())),
              certificate.signedBody);
    EXPECT_EQ(certificate.signedBody[0], 0x7F);
    EXPECT_EQ(certificate.signedBody[1], 0x4E);
}

// Every cut and every changed byte is either read or refused with InvalidCertificate,
// and never read out of bounds (the sanitizer build sees to that).
TEST_P(Gen2CertificateDecoding, RefusesEveryTruncationAndSurvivesEveryByteChange)
{
    const TestKey key(GetParam().curve);
    const Bytes encoded = certificateOf(cardContent(), key, key);
    // Every prefix, from empty to one byte short, must be refused; size never reaches the full
    // length.
    for (std::size_t size = 0; size < encoded.size(); ++size) {
        EXPECT_NE(reasonOfRefusal(Bytes(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(size))),
                  "accepted")
            << "cut to " << size << " bytes";
    }
    for (std::size_t index = 0; index < encoded.size(); ++index) {
        // Flipping the lowest bit, the highest bit and all bits changes lengths, tags and values
        // in different ways at each position.
        for (const std::uint8_t flip : {0x01, 0x80, 0xFF}) {
            Bytes changed = encoded;
            changed[index] ^= flip;
            // Only InvalidCertificate is caught inside, so any other exception, such as
            // std::out_of_range, fails EXPECT_NO_THROW.
            EXPECT_NO_THROW({
                try {
                    parseGen2Certificate(changed);
                } catch (const InvalidCertificate&) {
                }
            }) << "byte "
               << index << " ^ " << int{flip};
        }
    }
}

// Each curve's label names its instance. Sizes differ even between curves of one bit length (204
// and 205 for the 256-bit pair), so each case pins its own.
INSTANTIATE_TEST_SUITE_P(Curves, Gen2CertificateDecoding,
                         ::testing::Values(CurveCase{TestCurve::NIST_P256, 204, 0x81},
                                           CurveCase{TestCurve::BRAINPOOL_P256, 205, 0x81},
                                           CurveCase{TestCurve::NIST_P384, 266, 0x82},
                                           CurveCase{TestCurve::BRAINPOOL_P384, 270, 0x82},
                                           CurveCase{TestCurve::BRAINPOOL_P512, 337, 0x82},
                                           CurveCase{TestCurve::NIST_P521, 341, 0x82}),
                         [](const auto& info) { return factsOf(info.param.curve).label; });

// make builds the faulty encoding from a P-256 key; reason is a substring the error message must
// contain.
struct MalformedCase {
    std::string name;
    std::function<Bytes(const TestKey& key)> make;
    std::string reason; // part of the error message
};

// Lets gtest print a case by its name instead of dumping the bytes of the std::function.
void PrintTo(const MalformedCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// Replaces one body field and re-signs with the same key, so only the field fault remains. As the
// cases show, the field order is 0 5F29, 1 42, 2 5F4C, 3 7F49, 4 5F20, 5 5F25, 6 5F24.
Bytes withField(const TestKey& key, std::size_t index, const Field& replacement)
{
    auto fields = bodyFields(cardContent(), key);
    fields[index] = replacement;
    return certificateOf(fields, key);
}

// Drops one body field and re-signs. Removing index 4, the holder reference 5F20, leaves 5F25
// where 5F20 is expected.
Bytes withoutField(const TestKey& key, std::size_t index)
{
    auto fields = bodyFields(cardContent(), key);
    fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(index));
    return certificateOf(fields, key);
}

Bytes wellFormed(const TestKey& key)
{
    return certificateOf(cardContent(), key, key);
}

// at() makes an index past the end throw std::out_of_range instead of writing out of bounds.
Bytes changed(Bytes bytes, std::size_t index, std::uint8_t value)
{
    bytes.at(index) = value;
    return bytes;
}

Bytes concatenated(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// 7F 21 81 C8 7F 4E 81 81 5F 29 01 00 42 08 ... for a P-256 key.
constexpr std::size_t OUTER_LENGTH = 2;
// These offsets hold only for the one-byte length form of P-256. OUTER_LENGTH + 1 is the C8
// holding 200, and BODY_LENGTH + 1 holds the body length 81, which is 129.
constexpr std::size_t BODY_TAG = 4;
constexpr std::size_t BODY_LENGTH = 6;
constexpr std::size_t PROFILE_TAG = 8;
constexpr std::size_t PROFILE_LENGTH = 10;
constexpr std::size_t AUTHORITY_TAG = 12;

class MalformedGen2Certificate : public ::testing::TestWithParam<MalformedCase> {};

// Every case is built on NIST P-256, so the offsets above and the 65-byte point size apply.
TEST_P(MalformedGen2Certificate, IsRefusedSayingWhy)
{
    const TestKey key(TestCurve::NIST_P256);
    const std::string reason = reasonOfRefusal(GetParam().make(key));
    EXPECT_NE(reason.find(GetParam().reason), std::string::npos) << reason;
}

// Worked numbers for the byte changes follow. C9 makes the outer length 201 with 200 bytes left.
// C5 makes the body length 197, where the outer content leaves 196 after the body's 3-byte header.
// 7F makes the profile length 127. 80 and 83 in place of 81 are length forms the parser refuses.
// 62 differs from tag 42 only by the BER constructed bit 0x20.
INSTANTIATE_TEST_SUITE_P(
    Encodings, MalformedGen2Certificate,
    ::testing::Values(
        MalformedCase{"Empty", [](const TestKey&) { return Bytes{}; }, "7f21 is missing"},
        MalformedCase{"OuterTag", [](const TestKey& key) { return changed(wellFormed(key), 1, 0x22); },
                      "expected tag 7f21, found 7f22"},
        MalformedCase{"BodyTag", [](const TestKey& key) { return changed(wellFormed(key), BODY_TAG + 1, 0x4F); },
                      "expected tag 7f4e, found 7f4f"},
        MalformedCase{"OverlongOuterLength",
                      [](const TestKey& key) { return changed(wellFormed(key), OUTER_LENGTH + 1, 0xC9); },
                      "7f21: length 201 runs past the end (200 bytes left)"},
        MalformedCase{"OverlongBodyLength",
                      [](const TestKey& key) { return changed(wellFormed(key), BODY_LENGTH + 1, 0xC5); },
                      "runs past the end"},
        MalformedCase{"OverlongFieldLength",
                      [](const TestKey& key) { return changed(wellFormed(key), PROFILE_LENGTH, 0x7F); },
                      "5f29: length 127 runs past the end"},
        MalformedCase{"IndefiniteLength", [](const TestKey& key) { return changed(wellFormed(key), OUTER_LENGTH, 0x80); },
                      "length byte 80 is not used"},
        MalformedCase{"FourByteLengthForm",
                      [](const TestKey& key) { return changed(wellFormed(key), OUTER_LENGTH, 0x83); },
                      "length byte 83 is not used"},
        MalformedCase{"LongFormForAShortLength",
                      [](const TestKey& key) {
                          // Inserting 81 before the profile length gives 5F 29 81 01 00, a valid
                          // but not shortest length. The outer and body lengths each grow by one
                          // so that only this fault remains. Both lie before offset 10, so the
                          // insert does not move them.
                          Bytes bytes = wellFormed(key);
                          bytes.insert(bytes.begin() + PROFILE_LENGTH, 0x81);
                          bytes[OUTER_LENGTH + 1] += 1;
                          bytes[BODY_LENGTH + 1] += 1;
                          return bytes;
                      },
                      "length of 5f29: 1 is not in its shortest form"},
        MalformedCase{"ThreeByteTag",
                      [](const TestKey& key) {
                          // The second tag byte 29 becomes A9; in BER its high bit says another
                          // tag byte follows.
                          Bytes bytes = wellFormed(key);
                          bytes[PROFILE_TAG + 1] = 0xA9;
                          return bytes;
                      },
                      "tags longer than two bytes"},
        MalformedCase{"TrailingByteAfterTheCertificate",
                      [](const TestKey& key) { return concatenated(wellFormed(key), {0x00}); },
                      "1 unexpected bytes after the last field of the certificate record"},
        MalformedCase{"SecondSignature",
                      [](const TestKey& key) {
                          // Skips the 4-byte outer header (right for P-256). The body, its
                          // signature and a second 64-byte 5F37 are then wrapped in a new 7F21.
                          const Bytes certificate = wellFormed(key);
                          const Bytes inner(certificate.begin() + 4, certificate.end());
                          return encodeTlv(0x7F21, concatenated(inner, encodeTlv(0x5F37, Bytes(64, 1))));
                      },
                      "unexpected bytes after the last field of 7f21"},
        MalformedCase{"NoSignature",
                      [](const TestKey& key) {
                          // The signature element is the last 67 bytes (5F 37 40 and 64 bytes), so
                          // dropping them leaves only the body inside 7F21.
                          const Bytes certificate = wellFormed(key);
                          return encodeTlv(0x7F21, Bytes(certificate.begin() + 4, certificate.end() - 67));
                      },
                      "5f37 is missing"},
        MalformedCase{"ExtraBodyField",
                      [](const TestKey& key) {
                          // An extra field with tag 53 after the last regular field, signed along
                          // with the rest.
                          auto fields = bodyFields(cardContent(), key);
                          fields.push_back({0x53, {0x01}});
                          return certificateOf(fields, key);
                      },
                      "unexpected bytes after the last field of 7f4e"},
        MalformedCase{"MissingHolderReference", [](const TestKey& key) { return withoutField(key, 4); },
                      "expected tag 5f20, found 5f25"},
        MalformedCase{"FieldsSwapped",
                      [](const TestKey& key) {
                          // Swapping the authority reference and the authorisation puts 5F4C where
                          // 42 is expected.
                          auto fields = bodyFields(cardContent(), key);
                          std::swap(fields[1], fields[2]);
                          return certificateOf(fields, key);
                      },
                      "expected tag 42, found 5f4c"},
        MalformedCase{"ShortAuthorityReference", [](const TestKey& key) { return withField(key, 1, {0x42, Bytes(7)}); },
                      "42 must hold 8 bytes, holds 7"},
        MalformedCase{"LongProfileIdentifier", [](const TestKey& key) { return withField(key, 0, {0x5F29, Bytes(2)}); },
                      "5f29 must hold 1 bytes, holds 2"},
        MalformedCase{"ShortAuthorisation", [](const TestKey& key) { return withField(key, 2, {0x5F4C, Bytes(6)}); },
                      "5f4c must hold 7 bytes"},
        MalformedCase{"ShortDate", [](const TestKey& key) { return withField(key, 6, {0x5F24, Bytes(3)}); },
                      "5f24 must hold 4 bytes"},
        MalformedCase{"UnknownCurve",
                      [](const TestKey& key) {
                          // A curve OID the parser does not know, paired with a correct point; the
                          // message gives the OID in hex.
                          const Bytes publicKey = concatenated(encodeTlv(0x06, {0x2B, 0x81, 0x04, 0x00, 0x21}),
                                                               encodeTlv(0x86, key.publicPoint()));
                          return withField(key, 3, {0x7F49, publicKey});
                      },
                      "unknown curve OID 2b81040021"},
        MalformedCase{"PointOfAnotherSize",
                      [](const TestKey& key) {
                          // One byte short of the 65-byte uncompressed P-256 point, which is 04
                          // followed by 32 bytes of each coordinate.
                          const Bytes point(key.publicPoint().begin(), key.publicPoint().end() - 1);
                          const Bytes publicKey =
                              concatenated(encodeTlv(0x06, factsOf(key.curve()).oid), encodeTlv(0x86, point));
                          return withField(key, 3, {0x7F49, publicKey});
                      },
                      "86 must hold 65 bytes, holds 64"},
        MalformedCase{"CompressedPoint",
                      [](const TestKey& key) {
                          // First byte 02, the compressed-point prefix, in place of the
                          // uncompressed one.
                          const Bytes point = changed(key.publicPoint(), 0, 0x02);
                          const Bytes publicKey =
                              concatenated(encodeTlv(0x06, factsOf(key.curve()).oid), encodeTlv(0x86, point));
                          return withField(key, 3, {0x7F49, publicKey});
                      },
                      "public point must be uncompressed"},
        MalformedCase{"KeyWithoutCurve",
                      [](const TestKey& key) { return withField(key, 3, {0x7F49, encodeTlv(0x86, key.publicPoint())}); },
                      "expected tag 06, found 86"},
        MalformedCase{"AuthorityAsConstructedTag",
                      [](const TestKey& key) { return changed(wellFormed(key), AUTHORITY_TAG, 0x62); },
                      "expected tag 42, found 62"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace ddd::test

/*
 * Decodes a second-generation certificate with TlvReader, reading each expected tag in a fixed
 * order, at a fixed size where one is given. expectEnd after every constructed object rejects
 * anything extra. parseGen2Certificate reads the outer 7F 21, and readBody fills the body fields,
 * with readPublicKey supplying the curve and point. The signature comes last. The certificate
 * keeps the body's full encoding for a later signature check.
 */
#include "Gen2Certificate.h"

#include "Tlv.h"

namespace ddd {
namespace {

constexpr std::uint16_t CERTIFICATE = 0x7F21;
constexpr std::uint16_t BODY = 0x7F4E;
constexpr std::uint16_t PROFILE_IDENTIFIER = 0x5F29;
constexpr std::uint16_t AUTHORITY_REFERENCE = 0x42;
constexpr std::uint16_t HOLDER_AUTHORISATION = 0x5F4C;
constexpr std::uint16_t PUBLIC_KEY = 0x7F49;
constexpr std::uint16_t CURVE_OID = 0x06;
constexpr std::uint16_t PUBLIC_POINT = 0x86;
constexpr std::uint16_t HOLDER_REFERENCE = 0x5F20;
constexpr std::uint16_t EFFECTIVE_DATE = 0x5F25;
constexpr std::uint16_t EXPIRATION_DATE = 0x5F24;
constexpr std::uint16_t SIGNATURE = 0x5F37;

constexpr std::size_t KEY_REFERENCE_SIZE = 8;
constexpr std::size_t AUTHORISATION_SIZE = 7;
constexpr std::size_t DATE_SIZE = 4;
constexpr std::uint8_t UNCOMPRESSED_POINT = 0x04;

Bytes copyOf(ByteView view)
{
    return Bytes(view.begin(), view.end());
}

// TimeReal: seconds since 1970-01-01 00:00 UTC.
std::chrono::sys_seconds timeOf(ByteView value)
{
    // Big-endian accumulation of the four bytes read with DATE_SIZE; 00 00 00 3C gives 60 seconds
    // after the epoch.
    std::uint32_t seconds = 0;
    for (const std::uint8_t byte : value) {
        seconds = seconds << 8 | byte;
    }
    return std::chrono::sys_seconds(std::chrono::seconds(seconds));
}

void readPublicKey(ByteView encodedKey, Gen2Certificate& certificate)
{
    TlvReader fields(encodedKey);
    certificate.curve = &curveOfOid(fields.read(CURVE_OID).value);
    // The curve is read first because it sets the expected point size: 65 bytes for a 256-bit
    // curve, 97 for a 384-bit one.
    const ByteView point = fields.read(PUBLIC_POINT, certificate.curve->pointSize()).value;
    if (point.front() != UNCOMPRESSED_POINT) {
        throw InvalidCertificate("public point must be uncompressed (04), starts with " + tagText(point.front()));
    }
    certificate.publicPoint = copyOf(point);
    fields.expectEnd(tagText(PUBLIC_KEY));
}

void readBody(const Tlv& body, Gen2Certificate& certificate)
{
    certificate.signedBody = copyOf(body.encoded);
    TlvReader fields(body.value);
    // The read with size 1 guarantees front() has a byte.
    certificate.profileIdentifier = fields.read(PROFILE_IDENTIFIER, 1).value.front();
    certificate.authorityReference = copyOf(fields.read(AUTHORITY_REFERENCE, KEY_REFERENCE_SIZE).value);
    certificate.holderAuthorisation = copyOf(fields.read(HOLDER_AUTHORISATION, AUTHORISATION_SIZE).value);
    readPublicKey(fields.read(PUBLIC_KEY).value, certificate);
    certificate.holderReference = copyOf(fields.read(HOLDER_REFERENCE, KEY_REFERENCE_SIZE).value);
    certificate.effectiveDate = timeOf(fields.read(EFFECTIVE_DATE, DATE_SIZE).value);
    certificate.expirationDate = timeOf(fields.read(EXPIRATION_DATE, DATE_SIZE).value);
    fields.expectEnd(tagText(BODY));
}

} // namespace

Gen2Certificate parseGen2Certificate(std::span<const std::uint8_t> encoded)
{
    TlvReader whole(encoded);
    const Tlv certificateObject = whole.read(CERTIFICATE);
    whole.expectEnd("the certificate record");

    // Value-initialised so the curve stays null until readPublicKey sets it; a throw on the way
    // returns no certificate.
    Gen2Certificate certificate{};
    TlvReader parts(certificateObject.value);
    readBody(parts.read(BODY), certificate);
    certificate.signature = copyOf(parts.read(SIGNATURE).value);
    parts.expectEnd(tagText(CERTIFICATE));
    return certificate;
}

} // namespace ddd

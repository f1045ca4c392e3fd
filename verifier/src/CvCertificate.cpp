/*
 * Decodes second-generation card-verifiable certificates into CvCertificate views over the encoded
 * bytes, then checks them. takeObject reads one tag-length-value object and moves a cursor past
 * it. expectObject and expectEnd use it so that decodeCertificate can walk the fixed field order,
 * reusing each container's value as a new cursor for 7F21, 7F4E and 7F49. checkRole, keyOf and
 * checkSignedBy work on the decoded result, and every problem surfaces as a CheckFailed with a
 * fixed reason and a detail.
 */
#include "CvCertificate.h"

#include "CheckFailed.h"

#include <algorithm>
#include <string>

namespace merlocard::verifier::gen2 {
namespace {

constexpr std::uint8_t CURRENT_PROFILE = 0x00;
constexpr std::array<std::uint8_t, 6> TACHOGRAPH_G2_AID{0xFF, 0x53, 0x4D, 0x52, 0x44, 0x54};
constexpr std::size_t KEY_ID_SIZE = 8;
const std::string DAMAGED = "certificate is damaged";
const std::string UNKNOWN_FORMAT = "certificate of a format the tachograph does not use";
const std::string WRONG_KIND = "certificate of another kind than this file holds";

struct DataObject {
    std::uint16_t tag;
    ByteView value;
    ByteView encoded;
};

// Formats a tag for messages: two-byte tags such as 7F21 as four hex digits, one-byte tags such as
// 42 as two.
std::string tagText(std::uint16_t tag)
{
    const std::uint8_t bytes[]{static_cast<std::uint8_t>(tag >> 8), static_cast<std::uint8_t>(tag)};
    return tag > 0xFF ? hexText(bytes) : hexText(ByteView(bytes).last(1));
}

// The object at the start of `rest`, which then starts after it. Tags of one or two bytes; lengths short,
// 81 xx or 82 xx xx.
DataObject takeObject(ByteView& rest)
{
    // `at` counts the header and value bytes consumed. next() throws rather than read past `rest`,
    // so later arithmetic may rely on at <= rest.size().
    std::size_t at = 0;
    const auto next = [&]() -> std::uint8_t {
        if (at >= rest.size()) {
            throw CheckFailed(DAMAGED, "certificate cut short");
        }
        return rest[at++];
    };
    std::uint16_t tag = next();
    // All five low bits set mean a second tag byte follows. 5F 29 becomes 5F29, while 42 and 86
    // stay one byte.
    if ((tag & 0x1F) == 0x1F) {
        tag = static_cast<std::uint16_t>(tag << 8 | next());
    }
    std::size_t length = next();
    if (length == 0x81) {
        length = next();
    } else if (length == 0x82) {
        length = next();
        length = length << 8 | next();
    } else if (length > 0x7F) {
        throw CheckFailed(DAMAGED, "certificate object " + tagText(tag) + " has an unsupported length form");
    }
    // This cannot underflow, because next() kept at within rest. For example, "5F 29 01 00" gives
    // at 2 and length 1, so the value is 00 and encoded is all four bytes.
    if (length > rest.size() - at) {
        throw CheckFailed(DAMAGED, "certificate object " + tagText(tag) + " runs past its container");
    }
    // `encoded` keeps the tag and length with the value, because the signature covers the encoded
    // 7F4E as a whole.
    const DataObject object{tag, rest.subspan(at, length), rest.first(at + length)};
    rest = rest.subspan(at + length);
    return object;
}

DataObject expectObject(ByteView& rest, std::uint16_t tag, std::size_t size = 0)
{
    const DataObject object = takeObject(rest);
    if (object.tag != tag) {
        throw CheckFailed(DAMAGED, "certificate has " + tagText(object.tag) + " where " + tagText(tag) + " belongs");
    }
    // A size of 0 leaves the value's size unchecked.
    if (size != 0 && object.value.size() != size) {
        throw CheckFailed(DAMAGED, "certificate object " + tagText(tag) + " of " + std::to_string(object.value.size())
                          + " bytes, expected " + std::to_string(size));
    }
    return object;
}

void expectEnd(ByteView rest, std::uint16_t container)
{
    if (!rest.empty()) {
        throw CheckFailed(DAMAGED, "unexpected bytes at the end of " + tagText(container));
    }
}

} // namespace

CvCertificate decodeCertificate(ByteView encoded)
{
    ByteView rest = encoded;
    // 7F21 must fill the input, and 7F4E plus 5F37 must fill 7F21, so trailing bytes at any level
    // count as damage.
    ByteView certificate = expectObject(rest, 0x7F21).value;
    expectEnd(rest, 0x7F21);
    const DataObject body = expectObject(certificate, 0x7F4E);
    const ByteView signature = expectObject(certificate, 0x5F37).value;
    expectEnd(certificate, 0x7F21);

    ByteView fields = body.value;
    // The fields must come in exactly this order: a missing or swapped field fails at the first
    // tag that does not match.
    const ByteView profile = expectObject(fields, 0x5F29, 1).value;
    const ByteView authority = expectObject(fields, 0x42, KEY_ID_SIZE).value;
    const ByteView authorisation = expectObject(fields, 0x5F4C, 7).value;
    ByteView publicKey = expectObject(fields, 0x7F49).value;
    const ByteView holder = expectObject(fields, 0x5F20, KEY_ID_SIZE).value;
    const ByteView effective = expectObject(fields, 0x5F25, 4).value;
    const ByteView expiry = expectObject(fields, 0x5F24, 4).value;
    expectEnd(fields, 0x7F4E);

    const ByteView oid = expectObject(publicKey, 0x06).value;
    const ByteView point = expectObject(publicKey, 0x86).value;
    expectEnd(publicKey, 0x7F49);
    const Curve* curve = curveOfOid(oid);
    if (curve == nullptr) {
        throw CheckFailed(DAMAGED, "unknown curve " + hexText(oid));
    }
    // The authorisation is copied in afterwards because it is a fixed array. Every ByteView in the
    // result points into `encoded`, which must outlive it.
    CvCertificate decoded{body.encoded, profile[0], keyIdentifierOf(authority), {}, curve, point,
                          keyIdentifierOf(holder), bigEndian32(effective), bigEndian32(expiry), signature};
    std::ranges::copy(authorisation, decoded.authorisation.begin());
    return decoded;
}

void checkRole(const CvCertificate& certificate, std::uint8_t role)
{
    // The profile is checked first, so a certificate of another profile reports its format rather
    // than its kind.
    if (certificate.profile != CURRENT_PROFILE) {
        const std::uint8_t profile[]{certificate.profile};
        throw CheckFailed(UNKNOWN_FORMAT, "profile identifier " + hexText(profile) + ", expected 00");
    }
    const std::uint8_t expected[]{role};
    // Only the first six of the seven authorisation bytes are compared with the AID; the seventh
    // is the role.
    if (!std::ranges::equal(TACHOGRAPH_G2_AID, ByteView(certificate.authorisation).first(TACHOGRAPH_G2_AID.size()))
        || certificate.role() != role) {
        throw CheckFailed(WRONG_KIND, "holder authorisation " + hexText(certificate.authorisation) + ", expected role "
                          + hexText(expected));
    }
}

EcKey keyOf(const CvCertificate& certificate)
{
    // EcKey's constructor throws CheckFailed when the point is not an uncompressed point of the
    // certificate's curve.
    return EcKey(*certificate.curve, certificate.point);
}

void checkSignedBy(const CvCertificate& subject, const EcKey& issuerKey, const std::string& issuer)
{
    const Curve& curve = issuerKey.curve();
    // The width is checked against the issuer's curve before verifying, so the reason can give
    // both sizes. For example, with an orderSize of 32, a 96-byte signature is reported where 64
    // are made.
    if (subject.signature.size() != curve.signatureSize()) {
        throw CheckFailed("certificate is not signed by " + issuer,
                          "signature of " + std::to_string(subject.signature.size()) + " bytes, " + issuer + " on "
                          + std::string(curve.name) + " makes " + std::to_string(curve.signatureSize()));
    }
    if (!issuerKey.verifies(subject.body, subject.signature)) {
        throw CheckFailed("certificate is not signed by " + issuer, "signature does not verify");
    }
}

} // namespace merlocard::verifier::gen2

/*
 * Walks a second-generation certificate's DER-TLV structure by offsets into its bytes, without
 * copying sub-objects. tlvAt decodes one object and checks it against its container's end, and
 * findInside scans a container's direct children. signatureSizeOfCertifiedKey follows certificate,
 * body, public key and curve to map the curve's OID to a signature length. lengthFromHeader needs
 * only the first bytes, so the download can size the EF before reading it whole. Every decoding
 * failure throws std::runtime_error through failDecoding.
 */
#include "G2Certificate.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "BigEndian.h"
#include "utils.h"

namespace merlocard::certificate {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t CERTIFICATE_TAG = 0x7F21;
constexpr std::uint16_t BODY_TAG = 0x7F4E;
constexpr std::uint16_t PUBLIC_KEY_TAG = 0x7F49;
constexpr std::uint16_t CURVE_TAG = 0x06;

struct Curve {
    Bytes oid;
    std::size_t signatureSize; // r and s, each as long as the curve's order
};

// Looked up by exact comparison of the OID bytes; signatureSize is twice the order length, for
// example 64 = 2 × 32 for the 256-bit curves.
const std::array<Curve, 6> CURVES{{
    {{0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07}, 64},       // NIST P-256
    {{0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x07}, 64}, // brainpoolP256r1
    {{0x2B, 0x81, 0x04, 0x00, 0x22}, 96},                         // NIST P-384
    {{0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0B}, 96}, // brainpoolP384r1
    {{0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0D}, 128}, // brainpoolP512r1
    {{0x2B, 0x81, 0x04, 0x00, 0x23}, 132},                        // NIST P-521
}};

// A DER length field: the length it gives and the bytes it takes.
struct DerLength {
    std::size_t value;
    std::size_t size;
};

// The length field at `offset`, in the forms a certificate uses (short, 81 xx, 82 xx xx); nothing for another
// form or a field cut off by the end of the bytes.
std::optional<DerLength> derLengthAt(const BigEndianReader& bytes, std::size_t offset)
{
    if (!bytes.holds(offset, 1)) {
        return std::nullopt;
    }
    // Short form: 0x35 gives length 53 in one byte. Long forms: 81 C8 gives 200 in two bytes, and
    // 82 01 2C gives 300 in three.
    const std::uint8_t first = bytes.u8(offset);
    if (first < 0x80) {
        return DerLength{first, 1};
    }
    if (first == 0x81 && bytes.holds(offset, 2)) {
        return DerLength{bytes.u8(offset + 1), 2};
    }
    if (first == 0x82 && bytes.holds(offset, 3)) {
        return DerLength{bytes.u16(offset + 1), 3};
    }
    return std::nullopt;
}

// Marked noreturn so that callers such as findInside may end without a return after it.
[[noreturn]] void failDecoding(const std::string& reason)
{
    throw std::runtime_error("merlocard::certificate::signatureSizeOfCertifiedKey(): Cannot decode the card's "
                             "signing certificate: " + reason);
}

// A TLV object as offsets into the certificate.
struct Tlv {
    std::uint16_t tag;
    std::size_t valueOffset;
    std::size_t valueSize;
    std::size_t end() const { return valueOffset + valueSize; }
};

// The TLV object at `offset`, which must end by `end`. Tags of one or two bytes.
Tlv tlvAt(const BigEndianReader& bytes, std::size_t offset, std::size_t end)
{
    if (offset >= end) {
        failDecoding("truncated object");
    }
    std::uint16_t tag = bytes.u8(offset++);
    // Low five bits all set mark a two-byte tag: 7F then 21 combine to 0x7F21, while 0x06 stays
    // one byte.
    if ((tag & 0x1F) == 0x1F) {
        if (offset >= end) {
            failDecoding("truncated object");
        }
        tag = static_cast<std::uint16_t>(tag << 8 | bytes.u8(offset++));
    }
    if (offset >= end) {
        failDecoding("truncated object");
    }
    const auto length = derLengthAt(bytes, offset);
    if (!length) {
        const std::uint8_t form = bytes.u8(offset);
        failDecoding(form >= 0x80 && form != 0x81 && form != 0x82 ? "unsupported length form" : "truncated object");
    }
    const Tlv tlv{tag, offset + length->size, length->value};
    // derLengthAt checks only against the whole buffer, so a length field that crosses `end` shows
    // up here as a value starting past it.
    if (tlv.valueOffset > end || tlv.valueSize > end - tlv.valueOffset) {
        failDecoding(tlv.valueOffset > end ? "truncated object" : "object longer than its container");
    }
    return tlv;
}

Tlv findInside(const BigEndianReader& bytes, const Tlv& container, std::uint16_t tag)
{
    // Steps from sibling to sibling by each object's end, without descending into any, so a tag
    // nested deeper is not found.
    for (std::size_t at = container.valueOffset; at < container.end();) {
        const Tlv tlv = tlvAt(bytes, at, container.end());
        if (tlv.tag == tag) {
            return tlv;
        }
        at = tlv.end();
    }
    failDecoding("no object with tag " + zizu_rav::bytes2hexstr({static_cast<std::uint8_t>(tag >> 8),
                                                                 static_cast<std::uint8_t>(tag & 0xFF)}));
}

} // namespace

std::optional<std::uint64_t> lengthFromHeader(const Bytes& header)
{
    const BigEndianReader bytes(header);
    // The size test comes first, so u16(0) never throws for a short header.
    if (header.size() < HEADER_SIZE || bytes.u16(0) != CERTIFICATE_TAG) {
        return std::nullopt;
    }
    const auto length = derLengthAt(bytes, 2);
    if (!length) {
        return std::nullopt;
    }
    // Tag bytes plus length field plus value: 7F 21 81 C8 gives 2 + 2 + 200 = 204.
    return 2 + length->size + std::uint64_t{length->value};
}

std::size_t signatureSizeOfCertifiedKey(const Bytes& certificate)
{
    const BigEndianReader bytes(certificate);
    // The outer object may stop short of the buffer's end; bytes after it are ignored.
    const Tlv outer = tlvAt(bytes, 0, certificate.size());
    if (outer.tag != CERTIFICATE_TAG) {
        failDecoding("not a certificate");
    }
    const Tlv body = findInside(bytes, outer, BODY_TAG);
    const Tlv publicKey = findInside(bytes, body, PUBLIC_KEY_TAG);
    const Tlv curve = findInside(bytes, publicKey, CURVE_TAG);
    const auto oidStart = certificate.begin() + static_cast<std::ptrdiff_t>(curve.valueOffset);
    const Bytes oid(oidStart, oidStart + static_cast<std::ptrdiff_t>(curve.valueSize));
    const auto known = std::ranges::find_if(CURVES, [&oid](const Curve& c) { return c.oid == oid; });
    if (known == CURVES.end()) {
        failDecoding("unknown curve " + zizu_rav::bytes2hexstr(oid));
    }
    return known->signatureSize;
}

} // namespace merlocard::certificate

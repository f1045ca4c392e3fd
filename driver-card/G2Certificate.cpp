#include "G2Certificate.h"

#include <algorithm>
#include <array>
#include <span>
#include <stdexcept>
#include <string>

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

const std::array<Curve, 6> CURVES{{
    {{0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07}, 64},       // NIST P-256
    {{0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x07}, 64}, // brainpoolP256r1
    {{0x2B, 0x81, 0x04, 0x00, 0x22}, 96},                         // NIST P-384
    {{0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0B}, 96}, // brainpoolP384r1
    {{0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0D}, 128}, // brainpoolP512r1
    {{0x2B, 0x81, 0x04, 0x00, 0x23}, 132},                        // NIST P-521
}};

[[noreturn]] void failDecoding(const std::string& reason)
{
    throw std::runtime_error("merlocard::certificate::signatureSizeOfCertifiedKey(): Cannot decode the card's "
                             "signing certificate: " + reason);
}

struct Tlv {
    std::uint16_t tag;
    std::span<const std::uint8_t> value;
};

// Reads the TLV object at the start of `bytes` and drops it from there. Tags of one or two bytes, lengths in
// the forms a certificate uses (short, 81 xx, 82 xx xx); anything running past the end fails.
Tlv takeTlv(std::span<const std::uint8_t>& bytes)
{
    std::size_t at = 0;
    const auto next = [&]() -> std::uint8_t {
        if (at >= bytes.size()) {
            failDecoding("truncated object");
        }
        return bytes[at++];
    };
    std::uint16_t tag = next();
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
        failDecoding("unsupported length form");
    }
    if (length > bytes.size() - at) {
        failDecoding("object longer than its container");
    }
    const Tlv tlv{tag, bytes.subspan(at, length)};
    bytes = bytes.subspan(at + length);
    return tlv;
}

std::span<const std::uint8_t> findValue(std::span<const std::uint8_t> container, std::uint16_t tag)
{
    while (!container.empty()) {
        const Tlv tlv = takeTlv(container);
        if (tlv.tag == tag) {
            return tlv.value;
        }
    }
    failDecoding("no object with tag " + zizu_rav::bytes2hexstr({static_cast<std::uint8_t>(tag >> 8),
                                                                 static_cast<std::uint8_t>(tag & 0xFF)}));
}

} // namespace

std::optional<std::uint64_t> lengthFromHeader(const Bytes& header)
{
    if (header.size() < HEADER_SIZE || header[0] != CERTIFICATE_TAG >> 8 || header[1] != (CERTIFICATE_TAG & 0xFF)) {
        return std::nullopt;
    }
    if (header[2] < 0x80) {
        return 3 + std::uint64_t{header[2]};
    }
    if (header[2] == 0x81) {
        return 4 + std::uint64_t{header[3]};
    }
    if (header[2] == 0x82) {
        return 5 + (std::uint64_t{header[3]} << 8 | header[4]);
    }
    return std::nullopt;
}

std::size_t signatureSizeOfCertifiedKey(const Bytes& certificate)
{
    std::span<const std::uint8_t> whole(certificate);
    const Tlv outer = takeTlv(whole);
    if (outer.tag != CERTIFICATE_TAG) {
        failDecoding("not a certificate");
    }
    const auto body = findValue(outer.value, BODY_TAG);
    const auto publicKey = findValue(body, PUBLIC_KEY_TAG);
    const auto oid = findValue(publicKey, CURVE_TAG);
    const auto known = std::ranges::find_if(CURVES, [&oid](const Curve& curve) {
        return std::ranges::equal(curve.oid, oid);
    });
    if (known == CURVES.end()) {
        failDecoding("unknown curve " + zizu_rav::bytes2hexstr(Bytes(oid.begin(), oid.end())));
    }
    return known->signatureSize;
}

} // namespace merlocard::certificate

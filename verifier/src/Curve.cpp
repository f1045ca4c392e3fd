/*
 * Finds the curve that an ECDSA key's domain-parameter OID names, in a fixed table of six curves,
 * each with its name, hash and a size value.
 */
#include "Curve.h"

#include <array>

namespace merlocard::verifier {
namespace {

constexpr std::uint8_t NIST_P256[]{0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
constexpr std::uint8_t NIST_P384[]{0x2B, 0x81, 0x04, 0x00, 0x22};
constexpr std::uint8_t NIST_P521[]{0x2B, 0x81, 0x04, 0x00, 0x23};
constexpr std::uint8_t BRAINPOOL_P256[]{0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x07};
constexpr std::uint8_t BRAINPOOL_P384[]{0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0B};
constexpr std::uint8_t BRAINPOOL_P512[]{0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0D};

constexpr std::array<Curve, 6> CURVES{{
    {"prime256v1", NIST_P256, "SHA256", 32},
    {"brainpoolP256r1", BRAINPOOL_P256, "SHA256", 32},
    {"secp384r1", NIST_P384, "SHA384", 48},
    {"brainpoolP384r1", BRAINPOOL_P384, "SHA384", 48},
    {"brainpoolP512r1", BRAINPOOL_P512, "SHA512", 64},
    {"secp521r1", NIST_P521, "SHA512", 66},
}};

} // namespace

const Curve* curveOfOid(ByteView oid)
{
    // The match is exact byte equality over the whole OID, so an OID that is shorter, longer or
    // only shares a prefix matches no curve.
    const auto found = std::ranges::find_if(CURVES, [oid](const Curve& curve) { return std::ranges::equal(curve.oid, oid); });
    // An unknown OID returns nullptr; a found curve is a pointer into the static table and stays
    // valid for the program's lifetime.
    return found == CURVES.end() ? nullptr : &*found;
}

} // namespace merlocard::verifier

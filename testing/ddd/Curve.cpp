/*
 * Maps the content bytes of a curve OID to one of six fixed curve descriptions by exact byte
 * comparison. Anything else throws InvalidCertificate with the OID in hex. The returned reference
 * points into a static table, so a pointer to it, as Gen2Certificate keeps, stays valid for the
 * whole program.
 */
#include "Curve.h"

#include "Hex.h"
#include "InvalidCertificate.h"

#include <algorithm>
#include <array>

namespace ddd {
namespace {

constexpr std::array<std::uint8_t, 8> NIST_P256_OID{0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
constexpr std::array<std::uint8_t, 5> NIST_P384_OID{0x2B, 0x81, 0x04, 0x00, 0x22};
constexpr std::array<std::uint8_t, 5> NIST_P521_OID{0x2B, 0x81, 0x04, 0x00, 0x23};
constexpr std::array<std::uint8_t, 9> BRAINPOOL_P256_OID{0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x07};
constexpr std::array<std::uint8_t, 9> BRAINPOOL_P384_OID{0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0B};
constexpr std::array<std::uint8_t, 9> BRAINPOOL_P512_OID{0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0D};

// NIST P-521 takes 66-byte coordinates, its 521 bits rounded up to whole bytes, yet pairs with
// SHA-512 like brainpoolP512r1.
const std::array<Curve, 6> CURVES{{
    {"NIST P-256", NIST_P256_OID, Hash::SHA256, 32},
    {"brainpoolP256r1", BRAINPOOL_P256_OID, Hash::SHA256, 32},
    {"NIST P-384", NIST_P384_OID, Hash::SHA384, 48},
    {"brainpoolP384r1", BRAINPOOL_P384_OID, Hash::SHA384, 48},
    {"brainpoolP512r1", BRAINPOOL_P512_OID, Hash::SHA512, 64},
    {"NIST P-521", NIST_P521_OID, Hash::SHA512, 66},
}};

} // namespace

const Curve& curveOfOid(std::span<const std::uint8_t> oid)
{
    const auto found = std::ranges::find_if(CURVES, [oid](const Curve& curve) { return std::ranges::equal(curve.oid, oid); });
    if (found == CURVES.end()) {
        throw InvalidCertificate("unknown curve OID " + testhex::toHex({oid.begin(), oid.end()}));
    }
    return *found;
}

} // namespace ddd

/*
 * Keeps a fixed table of the four supported curves and looks one up by its enum value. curveHash
 * fetches the curve's digest from OpenSSL by name, hashes the data and trims the result to the
 * length OpenSSL reports.
 */
#include "Curves.h"

#include "OpenSslOwners.h"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>

namespace simcard {
namespace {


// The function-local static builds the table once, on first use. The number sizes 32, 32, 48 and
// 64 follow the curve orders and match the SHA-256, SHA-256, SHA-384 and SHA-512 output widths.
const std::array<CurveParameters, 4>& allCurves()
{
    static const std::array<CurveParameters, 4> curves{{
        {Curve::NIST_P256, "nist-p256", "prime256v1", "SHA256", {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07}, 32},
        {Curve::BRAINPOOL_P256, "brainpool-p256", "brainpoolP256r1", "SHA256",
         {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x07}, 32},
        {Curve::BRAINPOOL_P384, "brainpool-p384", "brainpoolP384r1", "SHA384",
         {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0B}, 48},
        {Curve::BRAINPOOL_P512, "brainpool-p512", "brainpoolP512r1", "SHA512",
         {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0D}, 64},
    }};
    return curves;
}

} // namespace

const CurveParameters& parametersOf(Curve curve)
{
    for (const auto& parameters : allCurves()) {
        if (parameters.curve == curve) {
            return parameters;
        }
    }
    // Reached only for an enum value that is not in the table.
    throw std::invalid_argument("simcard: unknown curve");
}

Bytes curveHash(const CurveParameters& curve, const Bytes& data)
{
    const openssl::Digest digest(EVP_MD_fetch(nullptr, std::string(curve.digest).c_str(), nullptr));
    // The buffer is sized for the largest digest, then cut to the length written (32 for SHA256).
    Bytes hash(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (!digest || EVP_Digest(data.data(), data.size(), hash.data(), &length, digest.get(), nullptr) != 1) {
        throw std::runtime_error("simcard::curveHash: " + std::string(curve.digest) + " failed");
    }
    hash.resize(length);
    return hash;
}

} // namespace simcard

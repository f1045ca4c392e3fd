/*
 * Verifies a PKCS#1 v1.5 SHA-1 signature by rebuilding the whole expected block from the data's
 * hash and comparing it byte for byte with the result of the public operation, instead of parsing
 * the recovered block.
 */
#include "Signature.h"

#include "Sha1.h"

#include <array>
#include <stdexcept>

namespace ddd {
namespace {

// DER of DigestInfo with algorithm SHA-1, up to the hash itself.
constexpr std::array<std::uint8_t, 15> SHA1_DIGEST_INFO_PREFIX{0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                                               0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};

// Builds 00 01, then padding FF bytes, then 00, the DigestInfo prefix and the hash, for size bytes
// in all; for a 128-byte modulus the padding is 128 - 3 - 15 - 20 = 90. The caller ensures that
// size is large enough.
Bytes expectedEncoding(std::size_t size, const Bytes& hash)
{
    const std::size_t padding = size - 3 - SHA1_DIGEST_INFO_PREFIX.size() - hash.size();
    Bytes encoded{0x00, 0x01};
    encoded.insert(encoded.end(), padding, 0xFF);
    encoded.push_back(0x00);
    encoded.insert(encoded.end(), SHA1_DIGEST_INFO_PREFIX.begin(), SHA1_DIGEST_INFO_PREFIX.end());
    encoded.insert(encoded.end(), hash.begin(), hash.end());
    return encoded;
}

} // namespace

bool isValidSignature(const PublicKey& key, const Bytes& data, const Bytes& signature)
{
    constexpr std::size_t MINIMUM_PADDING = 8;
    // 3 + 8 + 15 + 20 = 46 bytes. Smaller moduli are refused before expectedEncoding is called,
    // because its padding count would otherwise wrap around.
    const std::size_t smallestModulus = 3 + MINIMUM_PADDING + SHA1_DIGEST_INFO_PREFIX.size() + 20;
    if (signature.size() != key.modulus.size() || key.modulus.size() < smallestModulus) {
        return false;
    }
    try {
        return publicOperation(key, signature) == expectedEncoding(key.modulus.size(), sha1(data));
    } catch (const std::invalid_argument&) {
        return false;
    }
}

} // namespace ddd

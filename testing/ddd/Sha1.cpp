/*
 * Computes a SHA-1 digest with one EVP_Digest call into a 20-byte buffer, throwing
 * std::runtime_error when OpenSSL reports failure.
 */
#include "Sha1.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace ddd {

Bytes sha1(std::span<const std::uint8_t> data)
{
    Bytes hash(20);
    if (EVP_Digest(data.data(), data.size(), hash.data(), nullptr, EVP_sha1(), nullptr) != 1) {
        throw std::runtime_error("ddd::sha1(): digest failed");
    }
    return hash;
}

} // namespace ddd

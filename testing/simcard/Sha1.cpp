/*
 * Computes a SHA-1 digest in one EVP_Digest call and throws std::runtime_error when OpenSSL
 * reports failure.
 */
#include "Sha1.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace simcard {

Bytes sha1(const Bytes& data)
{
    Bytes hash(20);
    if (EVP_Digest(data.data(), data.size(), hash.data(), nullptr, EVP_sha1(), nullptr) != 1) {
        throw std::runtime_error("simcard::sha1: digest failed");
    }
    return hash;
}

} // namespace simcard

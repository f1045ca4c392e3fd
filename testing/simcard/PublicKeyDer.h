#pragma once

#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <cstdint>
#include <vector>

namespace simcard {

// The key's public half as DER (SubjectPublicKeyInfo); empty when OpenSSL cannot encode it.
inline std::vector<std::uint8_t> publicKeyDerOf(const EVP_PKEY* key)
{
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    if (length <= 0) {
        return {};
    }
    std::vector<std::uint8_t> out(der, der + length);
    OPENSSL_free(der);
    return out;
}

} // namespace simcard

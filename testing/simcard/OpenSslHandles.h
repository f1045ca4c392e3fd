#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <vector>

// Owners for the OpenSSL objects the card's keys work with, for std::unique_ptr.
namespace simcard::openssl {

struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct BignumDeleter {
    void operator()(BIGNUM* number) const { BN_free(number); }
};
struct ContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct SignatureDeleter {
    void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};
struct DigestDeleter {
    void operator()(EVP_MD* digest) const { EVP_MD_free(digest); }
};

// The key's public half as DER (SubjectPublicKeyInfo); empty when OpenSSL cannot encode it.
inline std::vector<std::uint8_t> publicKeyDer(const EVP_PKEY* key)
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

} // namespace simcard::openssl

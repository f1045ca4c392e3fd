#pragma once

#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

// Owners of the OpenSSL objects the checks use.
namespace merlocard::verifier::openssl {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct KeyContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct ParamBuildDeleter {
    void operator()(OSSL_PARAM_BLD* build) const { OSSL_PARAM_BLD_free(build); }
};
struct ParamDeleter {
    void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct SignatureDeleter {
    void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};
struct BignumDeleter {
    void operator()(BIGNUM* number) const { BN_free(number); }
};

// Keys are shared: roots are copied into chains and reports without copying OpenSSL state.
using SharedKey = std::shared_ptr<EVP_PKEY>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, KeyContextDeleter>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;
using ParamBuild = std::unique_ptr<OSSL_PARAM_BLD, ParamBuildDeleter>;
using Params = std::unique_ptr<OSSL_PARAM, ParamDeleter>;
using Signature = std::unique_ptr<ECDSA_SIG, SignatureDeleter>;
using Bignum = std::unique_ptr<BIGNUM, BignumDeleter>;

// A public key from parameters (type "RSA" or "EC"); null when OpenSSL refuses them.
SharedKey publicKeyFromParams(const char* type, const OSSL_PARAM* params);

} // namespace merlocard::verifier::openssl

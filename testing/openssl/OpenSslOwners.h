/*
 * Wraps OpenSSL's C objects in std::unique_ptr, with a deleter that calls the matching OpenSSL
 * free function. Each object is then released once, when its owner goes away, also during an
 * exception. The free function is a template argument, so the deleter holds no state.
 */
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

// Owners of the OpenSSL objects that the simulated card and the tests' signature checks hold.
namespace openssl {

// release is a function pointer given as a non-type template parameter.
template <auto release>
struct Release {
    // The templated call operator lets one Release serve whatever object type the free function
    // takes.
    template <typename Object>
    void operator()(Object* object) const
    {
        release(object);
    }
};

using Key = std::unique_ptr<EVP_PKEY, Release<&EVP_PKEY_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Release<&EVP_PKEY_CTX_free>>;
using Digest = std::unique_ptr<EVP_MD, Release<&EVP_MD_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Release<&EVP_MD_CTX_free>>;
using Bio = std::unique_ptr<BIO, Release<&BIO_free>>;
using Bignum = std::unique_ptr<BIGNUM, Release<&BN_free>>;
using EcdsaSignature = std::unique_ptr<ECDSA_SIG, Release<&ECDSA_SIG_free>>;
using ParamBuild = std::unique_ptr<OSSL_PARAM_BLD, Release<&OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Release<&OSSL_PARAM_free>>;

} // namespace openssl

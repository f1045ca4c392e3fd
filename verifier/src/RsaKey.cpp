/*
 * Wraps an RSA public key built from big-endian modulus and exponent bytes. recover applies the
 * raw public operation with no padding and returns the full-width block for the caller to parse.
 * verifiesSha1 runs OpenSSL's SHA-1 digest verification with the key's default padding. Every
 * failure yields an empty result or false and clears OpenSSL's error queue.
 */
#include "RsaKey.h"

#include "CheckFailed.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

namespace merlocard::verifier {
namespace {

openssl::Bignum bignumOf(ByteView bytes)
{
    // BN_bin2bn reads unsigned big-endian bytes.
    return openssl::Bignum(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

openssl::SharedKey rsaKeyOf(ByteView modulus, ByteView exponent)
{
    const openssl::Bignum n = bignumOf(modulus);
    const openssl::Bignum e = bignumOf(exponent);
    const openssl::ParamBuild build(OSSL_PARAM_BLD_new());
    if (!n || !e || !build || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1
        || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    const openssl::Params params(OSSL_PARAM_BLD_to_param(build.get()));
    return params ? openssl::publicKeyFromParams("RSA", params.get()) : nullptr;
}

} // namespace

RsaKey::RsaKey(ByteView modulus, ByteView exponent) : key(rsaKeyOf(modulus, exponent)), size(modulus.size())
{
    // size is the modulus's byte count, so a leading zero byte would make it wider than the key.
    // For example, 128 bytes starting with 00 hold at most 1016 bits.
    if (!key || modulus.empty() || modulus.front() == 0) {
        throw CheckFailed("its key is damaged", "not an RSA key of " + std::to_string(8 * modulus.size()) + " bits");
    }
}

std::optional<Bytes> RsaKey::recover(ByteView signature) const
{
    const openssl::KeyContext context(EVP_PKEY_CTX_new(key.get(), nullptr));
    // The buffer is exactly the modulus width. With a 128-byte modulus, only a 128-byte signature
    // is accepted, refused before OpenSSL is called otherwise, and a full 128-byte block is
    // required back.
    Bytes recovered(size);
    std::size_t length = recovered.size();
    if (!context || signature.size() != size || EVP_PKEY_verify_recover_init(context.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_NO_PADDING) != 1
        || EVP_PKEY_verify_recover(context.get(), recovered.data(), &length, signature.data(), signature.size()) != 1
        || length != size) {
        ERR_clear_error();
        return std::nullopt;
    }
    return recovered;
}

bool RsaKey::verifiesSha1(ByteView data, ByteView signature) const
{
    const openssl::DigestContext context(EVP_MD_CTX_new());
    const bool holds = context
        && EVP_DigestVerifyInit_ex(context.get(), nullptr, "SHA1", nullptr, nullptr, key.get(), nullptr) == 1
        && EVP_DigestVerify(context.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
    // Cleared whether or not the check held.
    ERR_clear_error();
    return holds;
}

} // namespace merlocard::verifier

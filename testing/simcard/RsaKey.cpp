/*
 * Wraps an OpenSSL RSA private key loaded from PEM. It performs the card's bare private operation
 * and PKCS #1 v1.5 SHA-1 signatures through one EVP signing path, and it exports the modulus, the
 * exponent and the DER public key. Every failing OpenSSL call becomes a std::runtime_error
 * prefixed with the class name.
 */
#include "RsaKey.h"

#include "OpenSslOwners.h"
#include "PublicKeyDer.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace simcard {
namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error("simcard::RsaKey: " + what);
}


} // namespace

RsaKey::RsaKey(openssl::Key key) : key(std::move(key)) {}

RsaKey RsaKey::fromPem(std::string_view pem)
{
    const openssl::Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    // A failed buffer allocation leaves bio null, so reading is skipped and the same error
    // follows.
    openssl::Key loaded(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // Keys of other types, such as EC keys in PEM, are refused here, so later RSA parameter reads
    // never meet them.
    if (!loaded || EVP_PKEY_get_base_id(loaded.get()) != EVP_PKEY_RSA) {
        fail("not an RSA private key in PEM form");
    }
    return RsaKey(std::move(loaded));
}

std::size_t RsaKey::modulusSize() const
{
    // For an RSA key EVP_PKEY_get_size is the modulus length in bytes, for example 128 for a
    // 1024-bit key.
    return static_cast<std::size_t>(EVP_PKEY_get_size(key.get()));
}

Bytes RsaKey::bigNumberParameter(const char* name, std::size_t width) const
{
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key.get(), name, &raw) != 1) {
        fail(std::string("cannot read ") + name);
    }
    // Taking ownership here frees the BIGNUM on both the normal and the failing path.
    const openssl::Bignum number(raw);
    Bytes out(width);
    // BN_bn2binpad left-pads with zeros and returns -1 when the value is longer than width:
    // exponent 65537 (three bytes) gives 00 01 00 01 at width 4 but fails at width 2.
    if (BN_bn2binpad(number.get(), out.data(), static_cast<int>(width)) < 0) {
        fail(std::string(name) + " does not fit");
    }
    return out;
}

Bytes RsaKey::modulus() const
{
    return bigNumberParameter(OSSL_PKEY_PARAM_RSA_N, modulusSize());
}

Bytes RsaKey::publicExponent(std::size_t width) const
{
    return bigNumberParameter(OSSL_PKEY_PARAM_RSA_E, width);
}

Bytes RsaKey::sign(const Bytes& input, int padding, bool sha1DigestInfo) const
{
    const openssl::KeyContext context(EVP_PKEY_CTX_new(key.get(), nullptr));
    // With sha1DigestInfo set, the SHA-1 signature digest makes OpenSSL wrap the 20-byte input in
    // a DigestInfo before padding; without it, the input is padded as it stands.
    if (!context || EVP_PKEY_sign_init(context.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(context.get(), padding) != 1
        || (sha1DigestInfo && EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha1()) != 1)) {
        fail("cannot set up signing");
    }
    Bytes signature(modulusSize());
    std::size_t length = signature.size();
    if (EVP_PKEY_sign(context.get(), signature.data(), &length, input.data(), input.size()) != 1) {
        fail("signing failed");
    }
    // The buffer is sized for the longest possible signature; trimming keeps only the bytes
    // OpenSSL reports as written.
    signature.resize(length);
    return signature;
}

Bytes RsaKey::privateOperation(const Bytes& block) const
{
    // Without padding, OpenSSL accepts only a block exactly as long as the modulus; any other
    // length fails and throws.
    return sign(block, RSA_NO_PADDING, false);
}

Bytes RsaKey::signSha1Hash(const Bytes& hash) const
{
    return sign(hash, RSA_PKCS1_PADDING, true);
}

Bytes RsaKey::publicKeyDer() const
{
    Bytes der = publicKeyDerOf(key.get());
    if (der.empty()) {
        fail("cannot encode the public key");
    }
    return der;
}

} // namespace simcard

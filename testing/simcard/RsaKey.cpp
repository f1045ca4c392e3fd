#include "RsaKey.h"

#include "OpenSslHandles.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <stdexcept>
#include <string>

namespace simcard {
namespace {

using openssl::BioDeleter;
using openssl::BignumDeleter;
using openssl::ContextDeleter;

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error("simcard::RsaKey: " + what);
}


} // namespace

void RsaKey::KeyDeleter::operator()(EVP_PKEY* key) const
{
    EVP_PKEY_free(key);
}

RsaKey::RsaKey(EVP_PKEY* key) : key(key) {}

RsaKey RsaKey::fromPem(std::string_view pem)
{
    const std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    EVP_PKEY* loaded = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (loaded == nullptr || EVP_PKEY_get_base_id(loaded) != EVP_PKEY_RSA) {
        EVP_PKEY_free(loaded);
        fail("not an RSA private key in PEM form");
    }
    return RsaKey(loaded);
}

std::size_t RsaKey::modulusSize() const
{
    return static_cast<std::size_t>(EVP_PKEY_get_size(key.get()));
}

Bytes RsaKey::bigNumberParameter(const char* name, std::size_t width) const
{
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key.get(), name, &raw) != 1) {
        fail(std::string("cannot read ") + name);
    }
    const std::unique_ptr<BIGNUM, BignumDeleter> number(raw);
    Bytes out(width);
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
    const std::unique_ptr<EVP_PKEY_CTX, ContextDeleter> context(EVP_PKEY_CTX_new(key.get(), nullptr));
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
    signature.resize(length);
    return signature;
}

Bytes RsaKey::privateOperation(const Bytes& block) const
{
    return sign(block, RSA_NO_PADDING, false);
}

Bytes RsaKey::signSha1Hash(const Bytes& hash) const
{
    return sign(hash, RSA_PKCS1_PADDING, true);
}

Bytes RsaKey::publicKeyDer() const
{
    Bytes der = openssl::publicKeyDer(key.get());
    if (der.empty()) {
        fail("cannot encode the public key");
    }
    return der;
}

} // namespace simcard

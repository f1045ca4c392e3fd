/*
 * Wraps an OpenSSL EVP_PKEY that holds an EC private key, together with its curve's parameters.
 * fromPem loads the PEM and checks that it is an EC key on the expected group. signHash signs a
 * prepared hash and converts OpenSSL's DER signature into fixed-width r || s, and sign hashes with
 * the curve's suite first. The export methods check for an uncompressed point or a non-empty
 * encoding, and every failure throws runtime_error.
 */
#include "EcKey.h"

#include "OpenSslOwners.h"
#include "PublicKeyDer.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

namespace simcard {
namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error("simcard::EcKey: " + what);
}


// On failure the name is empty, which never equals a curve's group name, so fromPem rejects the
// key.
std::string groupOf(EVP_PKEY* key)
{
    std::array<char, 64> name{};
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name.data(), name.size(), nullptr) != 1) {
        return {};
    }
    return name.data();
}

// Appends number left-padded with zeros to width bytes. BN_bn2binpad returns -1 when the number
// needs more than width bytes.
void appendPadded(Bytes& out, const BIGNUM* number, std::size_t width)
{
    const auto end = out.size();
    out.resize(end + width);
    if (BN_bn2binpad(number, out.data() + end, static_cast<int>(width)) < 0) {
        fail("signature number wider than the curve order");
    }
}

// OpenSSL answers DER (SEQUENCE of two INTEGERs); the card answers the bare numbers.
Bytes plainSignature(const Bytes& der, std::size_t numberSize)
{
    const unsigned char* cursor = der.data();
    const openssl::EcdsaSignature signature(
        d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())));
    if (!signature) {
        fail("OpenSSL gave no ECDSA signature");
    }
    Bytes plain;
    appendPadded(plain, ECDSA_SIG_get0_r(signature.get()), numberSize);
    appendPadded(plain, ECDSA_SIG_get0_s(signature.get()), numberSize);
    return plain;
}

} // namespace

EcKey::EcKey(openssl::Key key, const CurveParameters& curve) : key(std::move(key)), parameters(&curve) {}

EcKey EcKey::fromPem(std::string_view pem, const CurveParameters& curve)
{
    const openssl::Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    openssl::Key loaded(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // The key keeps a pointer to curve, so the parameters must outlive it; those from parametersOf
    // live in a static table.
    if (!loaded || EVP_PKEY_get_base_id(loaded.get()) != EVP_PKEY_EC || groupOf(loaded.get()) != curve.opensslGroup) {
        fail("not a private key on " + std::string(curve.opensslGroup) + " in PEM form");
    }
    return EcKey(std::move(loaded), curve);
}

Bytes EcKey::publicPoint() const
{
    std::size_t length = 0;
    // The first call asks only for the length, and the second fills the buffer.
    if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &length) != 1) {
        fail("cannot read the public point");
    }
    Bytes point(length);
    if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &length) != 1
        || length != 1 + 2 * parameters->numberSize || point.front() != 0x04) {
        fail("the public point is not uncompressed");
    }
    return point;
}

Bytes EcKey::publicKeyDer() const
{
    Bytes der = publicKeyDerOf(key.get());
    if (der.empty()) {
        fail("cannot encode the public key");
    }
    return der;
}

Bytes EcKey::signHash(const Bytes& hash) const
{
    const openssl::KeyContext context(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!context || EVP_PKEY_sign_init(context.get()) != 1) {
        fail("cannot set up signing");
    }
    // EVP_PKEY_get_size bounds the DER signature, and the buffer is trimmed to the length actually
    // written.
    Bytes der(static_cast<std::size_t>(EVP_PKEY_get_size(key.get())));
    std::size_t length = der.size();
    if (EVP_PKEY_sign(context.get(), der.data(), &length, hash.data(), hash.size()) != 1) {
        fail("signing failed");
    }
    der.resize(length);
    return plainSignature(der, parameters->numberSize);
}

Bytes EcKey::sign(const Bytes& data) const
{
    return signHash(curveHash(*parameters, data));
}

} // namespace simcard

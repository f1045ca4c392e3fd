/*
 * Turns a second-generation public key into an OpenSSL key and verifies ECDSA signatures with it.
 * The constructor builds the key once through ecKeyOf, from the curve's group name and the encoded
 * point, and throws when that fails. verifies converts the r || s signature to DER with derOf and
 * checks it with the curve's digest.
 */
#include "EcKey.h"

#include "CheckFailed.h"

#include <openssl/core_names.h>
#include <openssl/err.h>

#include <string>

namespace merlocard::verifier {
namespace {

constexpr std::uint8_t UNCOMPRESSED = 0x04;

openssl::SharedKey ecKeyOf(const Curve& curve, ByteView point)
{
    const std::string group(curve.name);
    const openssl::ParamBuild build(OSSL_PARAM_BLD_new());
    // Any failure clears OpenSSL's error queue and yields a null key, which the constructor turns
    // into CheckFailed.
    if (!build || OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, group.c_str(), 0) != 1
        || OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    const openssl::Params params(OSSL_PARAM_BLD_to_param(build.get()));
    return params ? openssl::publicKeyFromParams("EC", params.get()) : nullptr;
}

// OpenSSL takes ECDSA signatures as DER: a SEQUENCE of the two INTEGERs.
Bytes derOf(ByteView signature)
{
    // verifies has already checked the width, so each half is orderSize bytes: 64 bytes on a
    // 32-byte order split into 32 and 32.
    const std::size_t half = signature.size() / 2;
    openssl::Bignum r(BN_bin2bn(signature.data(), static_cast<int>(half), nullptr));
    openssl::Bignum s(BN_bin2bn(signature.data() + half, static_cast<int>(half), nullptr));
    const openssl::Signature pair(ECDSA_SIG_new());
    if (!r || !s || !pair || ECDSA_SIG_set0(pair.get(), r.get(), s.get()) != 1) {
        return {};
    }
    // After a successful ECDSA_SIG_set0, the pair owns r and s, so these owners let go. On failure
    // the owners still hold them and free them.
    static_cast<void>(r.release());
    static_cast<void>(s.release());
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(pair.get(), &der);
    if (length <= 0) {
        return {};
    }
    Bytes encoded(der, der + length);
    // i2d_ECDSA_SIG allocated the DER itself, so the bytes are copied out and then released with
    // OPENSSL_free.
    OPENSSL_free(der);
    return encoded;
}

} // namespace

EcKey::EcKey(const Curve& curve, ByteView point) : on(&curve), encoded(point.begin(), point.end())
{
    // Only the uncompressed form of exact size is accepted: 65 bytes starting 04 on a 32-byte
    // order. front() is read only once the size has matched.
    if (point.size() == curve.pointSize() && point.front() == UNCOMPRESSED) {
        key = ecKeyOf(curve, point);
    }
    if (!key) {
        throw CheckFailed("its key is damaged", "public key is not a point of " + std::string(curve.name));
    }
}

bool EcKey::verifies(ByteView data, ByteView signature) const
{
    if (signature.size() != on->signatureSize()) {
        return false;
    }
    const Bytes der = derOf(signature);
    const openssl::DigestContext context(EVP_MD_CTX_new());
    const bool holds = !der.empty() && context
        && EVP_DigestVerifyInit_ex(context.get(), nullptr, on->digest, nullptr, nullptr, key.get(), nullptr) == 1
        && EVP_DigestVerify(context.get(), der.data(), der.size(), data.data(), data.size()) == 1;
    // A failed verification leaves errors queued; clearing them keeps later OpenSSL calls from
    // seeing them.
    ERR_clear_error();
    return holds;
}

} // namespace merlocard::verifier

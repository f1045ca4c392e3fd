/*
 * Loads public keys into OpenSSL from a DER SubjectPublicKeyInfo, from a raw EC point on a named
 * group, or from a PEM private key. Signatures are checked with OpenSSL's digest-verify API. Every
 * factory passes its result through readable, which turns a null key into std::runtime_error. Raw
 * r || s ECDSA signatures are first re-encoded as DER, the form EVP_DigestVerify takes.
 */
#include "VerifyingKey.h"

#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace openssl {
namespace {

// Takes ownership of a non-null key; a null one becomes an error naming what was being read.
Key readable(EVP_PKEY* key, const std::string& what)
{
    if (key == nullptr) {
        throw std::runtime_error("OpenSSL cannot read " + what);
    }
    return Key(key);
}

Bytes derOfSignature(const Bytes& rs)
{
    // Splits rs into equal halves read big-endian; a 64-byte P-256 signature gives a 32-byte r and
    // a 32-byte s.
    const auto half = static_cast<int>(rs.size() / 2);
    Bignum r(BN_bin2bn(rs.data(), half, nullptr));
    Bignum s(BN_bin2bn(rs.data() + half, half, nullptr));
    const EcdsaSignature signature(ECDSA_SIG_new());
    // ECDSA_SIG_set0 takes r and s only when it succeeds, so on failure the Bignum owners still
    // free them.
    if (!r || !s || !signature || ECDSA_SIG_set0(signature.get(), r.get(), s.get()) != 1) {
        throw std::runtime_error("OpenSSL cannot hold an ECDSA signature");
    }
    // After set0 the signature owns r and s; releasing them here prevents a second free.
    static_cast<void>(r.release());
    static_cast<void>(s.release());
    unsigned char* der = nullptr;
    // With a null output pointer, i2d allocates the buffer itself, which is why it is freed with
    // OPENSSL_free.
    const int length = i2d_ECDSA_SIG(signature.get(), &der);
    if (length <= 0) {
        throw std::runtime_error("OpenSSL cannot encode an ECDSA signature");
    }
    Bytes encoded(der, der + length);
    OPENSSL_free(der);
    return encoded;
}

DigestContext verificationOf(const Key& key, const std::string& digest)
{
    DigestContext context(EVP_MD_CTX_new());
    if (!context
        || EVP_DigestVerifyInit_ex(context.get(), nullptr, digest.c_str(), nullptr, nullptr, key.get(), nullptr) != 1) {
        throw std::runtime_error("OpenSSL cannot verify with " + digest);
    }
    return context;
}

bool verifies(const Key& key, const std::string& digest, const Bytes& data, const Bytes& signature)
{
    const DigestContext context = verificationOf(key, digest);
    // Only 1 means valid; a mismatch (0) and an error (negative) both give false rather than an
    // exception.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
}

} // namespace

VerifyingKey::VerifyingKey(Key key) : key(std::move(key)) {}

VerifyingKey VerifyingKey::fromDer(const Bytes& subjectPublicKeyInfo)
{
    const unsigned char* cursor = subjectPublicKeyInfo.data();
    return VerifyingKey(readable(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(subjectPublicKeyInfo.size())),
                                 "a SubjectPublicKeyInfo"));
}

VerifyingKey VerifyingKey::fromPoint(const std::string& group, const Bytes& point)
{
    const ParamBuild build(OSSL_PARAM_BLD_new());
    // Builds a parameter list holding the group name and the encoded public point for
    // EVP_PKEY_fromdata.
    if (!build || OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, group.c_str(), 0) != 1
        || OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1) {
        throw std::runtime_error("OpenSSL cannot describe a point on " + group);
    }
    const Params params(OSSL_PARAM_BLD_to_param(build.get()));
    const KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* made = nullptr;
    // Each step runs only if the one before succeeded.
    const bool fromData = params && context && EVP_PKEY_fromdata_init(context.get()) == 1
                          && EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_PUBLIC_KEY, params.get()) == 1;
    // Owning made at once frees it even when a later step failed after it was filled.
    Key owned(made);
    return VerifyingKey(readable(fromData ? owned.release() : nullptr, "a point on " + group));
}

VerifyingKey VerifyingKey::fromPrivateKeyFile(const std::filesystem::path& pem)
{
    // A file that cannot be opened gives a null BIO; readable then throws with the path.
    const Bio file(BIO_new_file(pem.c_str(), "r"));
    return VerifyingKey(
        readable(file ? PEM_read_bio_PrivateKey(file.get(), nullptr, nullptr, nullptr) : nullptr, pem.string()));
}

Bytes VerifyingKey::rsaModulus() const
{
    BIGNUM* read = nullptr;
    if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_N, &read) != 1) {
        throw std::runtime_error("not an RSA key");
    }
    const Bignum modulus(read);
    // EVP_PKEY_get_size is the modulus length in bytes for RSA, and binpad left-pads with zeros; a
    // 2048-bit key gives 256 bytes.
    Bytes out(static_cast<std::size_t>(EVP_PKEY_get_size(key.get())));
    BN_bn2binpad(modulus.get(), out.data(), static_cast<int>(out.size()));
    return out;
}

Bytes VerifyingKey::ecPoint() const
{
    std::size_t length = 0;
    // The first call, with no buffer, only asks for the length; the second fills a buffer of that
    // size.
    if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &length) != 1) {
        throw std::runtime_error("not an EC key");
    }
    Bytes point(length);
    if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &length) != 1) {
        throw std::runtime_error("OpenSSL cannot give the public point");
    }
    return point;
}

bool VerifyingKey::verifiesRsaSha1(const Bytes& data, const Bytes& signature) const
{
    return verifies(key, "SHA1", data, signature);
}

bool VerifyingKey::verifiesEcdsa(const std::string& digest, const Bytes& data, const Bytes& rs) const
{
    // A signature of the wrong length is refused before any DER work; a P-256 key needs 64 bytes.
    return rs.size() == 2 * coordinateSize() && verifies(key, digest, data, derOfSignature(rs));
}

std::string VerifyingKey::ecdsaDigest() const
{
    const int bits = EVP_PKEY_get_bits(key.get());
    // A 384-bit brainpoolP384r1 key gives "SHA384"; a 521-bit key gives "SHA512".
    return bits <= 256 ? "SHA256" : bits <= 384 ? "SHA384" : "SHA512";
}

std::size_t VerifyingKey::coordinateSize() const
{
    // Bits rounded up to whole bytes: 256 gives 32 and 521 gives 66.
    return static_cast<std::size_t>(EVP_PKEY_get_bits(key.get()) + 7) / 8;
}

} // namespace openssl

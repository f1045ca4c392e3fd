#include "G2TestSupport.h"

#include "CardTestSupport.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>

namespace simcard::test {
namespace {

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
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

std::uint32_t bigEndian(const Bytes& bytes)
{
    std::uint32_t value = 0;
    for (const auto byte : bytes) {
        value = value << 8 | byte;
    }
    return value;
}

Tlv takeTlv(const Bytes& bytes, std::size_t& position)
{
    const auto need = [&](std::size_t count) {
        if (position + count > bytes.size()) {
            throw std::runtime_error("DER object runs past the end");
        }
    };
    const std::size_t start = position;
    need(1);
    std::uint16_t tag = bytes[position++];
    if ((tag & 0x1F) == 0x1F) {
        need(1);
        tag = static_cast<std::uint16_t>(tag << 8 | bytes[position++]);
    }
    need(1);
    std::size_t length = bytes[position++];
    std::size_t lengthBytes = 1;
    if (length == 0x81 || length == 0x82) {
        lengthBytes = length == 0x81 ? 2 : 3;
        need(lengthBytes - 1);
        length = lengthBytes == 2 ? bytes[position] : static_cast<std::size_t>(bytes[position] << 8 | bytes[position + 1]);
        position += lengthBytes - 1;
    } else if (length > 0x7F) {
        throw std::runtime_error("unsupported DER length form");
    }
    need(length);
    Tlv tlv{tag, slice(bytes, position, length), slice(bytes, start, position + length - start), lengthBytes};
    position += length;
    return tlv;
}

const Tlv& expectTag(const std::vector<Tlv>& objects, std::size_t index, std::uint16_t tag)
{
    if (index >= objects.size() || objects[index].tag != tag) {
        throw std::runtime_error("certificate object " + std::to_string(index) + " is not tag " + std::to_string(tag));
    }
    return objects[index];
}

std::vector<Tlv> exactly(std::vector<Tlv> objects, std::size_t count)
{
    if (objects.size() != count) {
        throw std::runtime_error("unexpected number of objects in a certificate");
    }
    return objects;
}

Bytes derSignature(const Bytes& rs)
{
    const auto half = static_cast<int>(rs.size() / 2);
    std::unique_ptr<ECDSA_SIG, SignatureDeleter> signature(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(rs.data(), half, nullptr);
    BIGNUM* s = BN_bin2bn(rs.data() + half, half, nullptr);
    if (!signature || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        throw std::runtime_error("cannot build an ECDSA signature");
    }
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(signature.get(), &der);
    Bytes out(der, der + std::max(length, 0));
    OPENSSL_free(der);
    return out;
}

bool verifies(const Key& key, const std::string& digest, const Bytes& data, const Bytes& rs)
{
    const std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    if (!key || !context
        || EVP_DigestVerifyInit_ex(context.get(), nullptr, digest.c_str(), nullptr, nullptr, key.get(), nullptr) != 1) {
        throw std::runtime_error("cannot set up ECDSA verification");
    }
    if (rs.empty() || rs.size() % 2 != 0) {
        return false;
    }
    const Bytes der = derSignature(rs);
    return EVP_DigestVerify(context.get(), der.data(), der.size(), data.data(), data.size()) == 1;
}

Key keyOfPoint(const std::string& group, const Bytes& point)
{
    const std::unique_ptr<OSSL_PARAM_BLD, ParamBuildDeleter> build(OSSL_PARAM_BLD_new());
    if (!build || OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, group.c_str(), 0) != 1
        || OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1) {
        throw std::runtime_error("cannot describe an EC public key");
    }
    const std::unique_ptr<OSSL_PARAM, ParamDeleter> params(OSSL_PARAM_BLD_to_param(build.get()));
    const std::unique_ptr<EVP_PKEY_CTX, KeyContextDeleter> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        throw std::runtime_error("not a point on " + group);
    }
    return Key(key);
}

Key keyOfDer(const Bytes& der)
{
    const unsigned char* cursor = der.data();
    Key key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
    if (!key) {
        throw std::runtime_error("not a SubjectPublicKeyInfo");
    }
    return key;
}

Bytes publicPointOf(const Key& key)
{
    Bytes point(256);
    std::size_t length = 0;
    if (!key || EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &length) != 1) {
        throw std::runtime_error("no EC public point");
    }
    point.resize(length);
    return point;
}

} // namespace

const std::vector<CurveCase>& curveCases()
{
    static const std::vector<CurveCase> cases{
        {"nist-p256", "NistP256", Curve::NIST_P256, "prime256v1", "SHA256", hex("2A 86 48 CE 3D 03 01 07"), 64, 204},
        {"brainpool-p256", "BrainpoolP256", Curve::BRAINPOOL_P256, "brainpoolP256r1", "SHA256", hex("2B 24 03 03 02 08 01 01 07"), 64,
         205},
        {"brainpool-p384", "BrainpoolP384", Curve::BRAINPOOL_P384, "brainpoolP384r1", "SHA384", hex("2B 24 03 03 02 08 01 01 0B"), 96,
         270},
        {"brainpool-p512", "BrainpoolP512", Curve::BRAINPOOL_P512, "brainpoolP512r1", "SHA512", hex("2B 24 03 03 02 08 01 01 0D"), 128,
         337},
    };
    return cases;
}

void PrintTo(const CurveCase& curve, std::ostream* out)
{
    *out << curve.name;
}

Bytes selectTachographG2()
{
    return hex("00 A4 04 0C 06 FF 53 4D 52 44 54");
}

Bytes selectMasterFile()
{
    return hex("00 A4 00 0C 02 3F 00");
}

Bytes computeSignature(std::uint8_t le)
{
    return {0x00, 0x2A, 0x9E, 0x9A, le};
}

SimulatedDriverCard g2Card(Profile profile, Curve curve, LinkCertificate link)
{
    Options options;
    options.profile = profile;
    options.curve = curve;
    options.link = link;
    return SimulatedDriverCard(options);
}

std::vector<Tlv> parseTlvs(const Bytes& bytes)
{
    std::vector<Tlv> objects;
    std::size_t position = 0;
    while (position < bytes.size()) {
        objects.push_back(takeTlv(bytes, position));
    }
    return objects;
}

ParsedCertificate parseCertificate(const Bytes& certificate)
{
    const auto outer = exactly(parseTlvs(certificate), 1);
    const Tlv& whole = expectTag(outer, 0, 0x7F21);
    const auto parts = exactly(parseTlvs(whole.value), 2);
    const Tlv& body = expectTag(parts, 0, 0x7F4E);
    const auto fields = exactly(parseTlvs(body.value), 7);
    const auto key = exactly(parseTlvs(expectTag(fields, 3, 0x7F49).value), 2);
    const Tlv& profile = expectTag(fields, 0, 0x5F29);
    if (profile.value.size() != 1) {
        throw std::runtime_error("profile identifier is not one byte");
    }
    return {
        body.encoded,
        whole.lengthBytes,
        profile.value[0],
        expectTag(fields, 1, 0x42).value,
        expectTag(fields, 2, 0x5F4C).value,
        expectTag(key, 0, 0x06).value,
        expectTag(key, 1, 0x86).value,
        expectTag(fields, 4, 0x5F20).value,
        bigEndian(expectTag(fields, 5, 0x5F25).value),
        bigEndian(expectTag(fields, 6, 0x5F24).value),
        expectTag(parts, 1, 0x5F37).value,
    };
}

std::string committedPath(const std::string& curveName, const std::string& fileName)
{
    return std::string(SIMCARD_G2_KEYS_DIR) + "/" + curveName + "/" + fileName;
}

Bytes readCommittedFile(const std::string& curveName, const std::string& fileName)
{
    const std::string path = committedPath(curveName, fileName);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ecdsaVerifies(const std::string& group, const Bytes& point, const std::string& digest, const Bytes& data,
                   const Bytes& rs)
{
    return verifies(keyOfPoint(group, point), digest, data, rs);
}

bool ecdsaVerifiesWithDer(const Bytes& publicKeyDer, const std::string& digest, const Bytes& data, const Bytes& rs)
{
    return verifies(keyOfDer(publicKeyDer), digest, data, rs);
}

Bytes publicPointOfDer(const Bytes& publicKeyDer)
{
    return publicPointOf(keyOfDer(publicKeyDer));
}

Bytes publicPointOfCommittedKey(const std::string& curveName, const std::string& pemName)
{
    const std::string path = committedPath(curveName, pemName);
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
    return publicPointOf(Key(file ? PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr) : nullptr));
}

} // namespace simcard::test

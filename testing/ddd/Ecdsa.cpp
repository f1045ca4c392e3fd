/*
 * Checks curve points and ECDSA signatures through libgcrypt S-expressions. isOnCurve builds a
 * public-key expression, makes an EC context from it and asks whether its point q lies on the
 * curve. isValidEcdsaSignature first requires the signature width and a point on the curve. It
 * then hashes the data itself with the curve's hash and passes the digest to gcry_pk_verify as raw
 * data. Each libgcrypt object is held by a unique_ptr whose deleter calls the matching release
 * function.
 */
#include "Ecdsa.h"

#include "Libgcrypt.h"

#include <gcrypt.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ddd {
namespace {

struct ExpressionDeleter {
    void operator()(gcry_sexp_t expression) const { gcry_sexp_release(expression); }
};
struct ContextDeleter {
    void operator()(gcry_ctx_t context) const { gcry_ctx_release(context); }
};
struct PointDeleter {
    void operator()(gcry_mpi_point_t point) const { gcry_mpi_point_release(point); }
};
using Expression = std::unique_ptr<gcry_sexp, ExpressionDeleter>;

int digestAlgorithm(Hash hash)
{
    switch (hash) {
    case Hash::SHA256:
        return GCRY_MD_SHA256;
    case Hash::SHA384:
        return GCRY_MD_SHA384;
    case Hash::SHA512:
        return GCRY_MD_SHA512;
    }
    // Reached only by a Hash value outside the three enumerators.
    throw std::logic_error("ddd: hash without a digest algorithm");
}

std::vector<std::uint8_t> digestOf(Hash hash, std::span<const std::uint8_t> data)
{
    const int algorithm = digestAlgorithm(hash);
    std::vector<std::uint8_t> digest(gcry_md_get_algo_dlen(algorithm));
    gcry_md_hash_buffer(algorithm, digest.data(), data.data(), data.size());
    return digest;
}

// %b takes an int length; every buffer here is a key, a digest or a signature half.
int lengthOf(std::span<const std::uint8_t> bytes)
{
    return static_cast<int>(bytes.size());
}

Expression build(const char* format, auto... arguments)
{
    gcry_sexp_t built = nullptr;
    const gcry_error_t error = gcry_sexp_build(&built, nullptr, format, arguments...);
    if (error != 0) {
        throw std::runtime_error(std::string("libgcrypt cannot build an expression: ") + gcry_strerror(error));
    }
    return Expression(built);
}

Expression publicKeyOf(const Curve& curve, std::span<const std::uint8_t> point)
{
    const std::string name(curve.name);
    return build("(public-key (ecc (curve %s) (q %b)))", name.c_str(), lengthOf(point), point.data());
}

} // namespace

bool isOnCurve(const Curve& curve, std::span<const std::uint8_t> point)
{
    // isValidEcdsaSignature makes its own libgcrypt calls only after this has run through
    // isOnCurve.
    initialiseLibgcrypt();
    // A point of the wrong length gives false before libgcrypt sees it; for a 256-bit curve it
    // must be 65 bytes.
    if (point.size() != curve.pointSize()) {
        return false;
    }
    const Expression key = publicKeyOf(curve, point);
    gcry_ctx_t rawContext = nullptr;
    if (gcry_mpi_ec_new(&rawContext, key.get(), nullptr) != 0) {
        return false;
    }
    const std::unique_ptr<gcry_context, ContextDeleter> context(rawContext);
    // Asked for a copy (last argument 1), so the point is released here; a missing point gives
    // false.
    const std::unique_ptr<gcry_mpi_point, PointDeleter> q(gcry_mpi_ec_get_point("q", context.get(), 1));
    return q && gcry_mpi_ec_curve_point(q.get(), context.get()) != 0;
}

bool isValidEcdsaSignature(const Curve& curve, std::span<const std::uint8_t> point, std::span<const std::uint8_t> data,
                           std::span<const std::uint8_t> signature)
{
    if (signature.size() != curve.signatureSize() || !isOnCurve(curve, point)) {
        return false;
    }
    // A brainpoolP384r1 signature of 96 bytes splits into r as bytes 0 to 47 and s as bytes 48 to
    // 95.
    const auto r = signature.first(curve.coordinateSize);
    const auto s = signature.last(curve.coordinateSize);
    const auto digest = digestOf(curve.hash, data);
    const Expression key = publicKeyOf(curve, point);
    const Expression ecdsaSignature = build("(sig-val (ecdsa (r %b) (s %b)))", lengthOf(r), r.data(), lengthOf(s), s.data());
    // Because the digest is passed with the raw flag, the hash chosen by curve.hash is the one
    // that counts, not any hash libgcrypt might pick.
    const Expression hashed = build("(data (flags raw) (value %b))", lengthOf(digest), digest.data());
    return gcry_pk_verify(ecdsaSignature.get(), hashed.get(), key.get()) == 0;
}

} // namespace ddd

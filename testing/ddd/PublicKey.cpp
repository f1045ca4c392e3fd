/*
 * Computes the raw RSA public operation with OpenSSL bignums; each BIGNUM and BN_CTX is owned by a
 * unique_ptr, so it is freed on every return and every throw.
 */
#include "PublicKey.h"

#include <openssl/bn.h>

#include <memory>
#include <stdexcept>

namespace ddd {
namespace {

struct BignumDeleter {
    void operator()(BIGNUM* number) const { BN_free(number); }
};
struct BignumContextDeleter {
    void operator()(BN_CTX* context) const { BN_CTX_free(context); }
};
using Bignum = std::unique_ptr<BIGNUM, BignumDeleter>;

Bignum toBignum(const Bytes& bytes)
{
    Bignum number(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
    if (!number) {
        throw std::runtime_error("ddd::publicOperation(): out of memory");
    }
    return number;
}

} // namespace

Bytes publicOperation(const PublicKey& key, const Bytes& input)
{
    const Bignum modulus = toBignum(key.modulus);
    const Bignum exponent = toBignum(key.exponent);
    const Bignum base = toBignum(input);
    // invalid_argument rather than runtime_error marks bad input, because isValidSignature catches
    // exactly this type and answers false.
    if (BN_is_zero(modulus.get()) || BN_cmp(base.get(), modulus.get()) >= 0) {
        throw std::invalid_argument("ddd::publicOperation(): input not below the modulus");
    }
    const std::unique_ptr<BN_CTX, BignumContextDeleter> context(BN_CTX_new());
    const Bignum result(BN_new());
    if (!context || !result || BN_mod_exp(result.get(), base.get(), exponent.get(), modulus.get(), context.get()) != 1) {
        throw std::runtime_error("ddd::publicOperation(): modular exponentiation failed");
    }
    // BN_bn2binpad left-pads with zeros to the modulus length, so a result whose top byte is 0x00,
    // as a PKCS#1 block has, still gives all 128 bytes for a 128-byte modulus.
    Bytes out(key.modulus.size());
    BN_bn2binpad(result.get(), out.data(), static_cast<int>(out.size()));
    return out;
}

} // namespace ddd

#pragma once

#include "OpenSslOwners.h"
#include "SimulatedDriverCard.h"

#include <string_view>

namespace simcard {

// An RSA private key and the operations the card and its issuers perform with it.
class RsaKey {
public:
    static RsaKey fromPem(std::string_view pem);

    std::size_t modulusSize() const;
    // Modulus, big-endian, modulusSize() bytes.
    Bytes modulus() const;
    // Public exponent, big-endian, left-padded with zeros to width bytes.
    Bytes publicExponent(std::size_t width) const;
    // The bare RSA private operation on a block as long as the modulus.
    Bytes privateOperation(const Bytes& block) const;
    // PKCS #1 v1.5 signature of a SHA-1 hash (DigestInfo added here).
    Bytes signSha1Hash(const Bytes& hash) const;
    // SubjectPublicKeyInfo, DER.
    Bytes publicKeyDer() const;

private:
    explicit RsaKey(openssl::Key key);
    Bytes bigNumberParameter(const char* name, std::size_t width) const;
    Bytes sign(const Bytes& input, int padding, bool sha1DigestInfo) const;

    openssl::Key key;
};

} // namespace simcard

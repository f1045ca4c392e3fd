#pragma once

#include "Curves.h"
#include "OpenSslOwners.h"

#include <string_view>

namespace simcard {

// An elliptic-curve private key of the second-generation PKI and the ECDSA
// signatures the card and its issuers make with it, in plain r || s form.
class EcKey {
public:
    // Throws std::runtime_error unless pem holds a private key on curve.
    static EcKey fromPem(std::string_view pem, const CurveParameters& curve);

    const CurveParameters& curve() const { return *parameters; }
    // The public point uncompressed: 04 || X || Y.
    Bytes publicPoint() const;
    // SubjectPublicKeyInfo, DER.
    Bytes publicKeyDer() const;
    // r || s over a hash, each left-padded to the width of the curve order.
    Bytes signHash(const Bytes& hash) const;
    // r || s over data hashed with the curve's suite.
    Bytes sign(const Bytes& data) const;

private:
    EcKey(openssl::Key key, const CurveParameters& curve);

    openssl::Key key;
    const CurveParameters* parameters;
};

} // namespace simcard

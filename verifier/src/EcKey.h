#pragma once

#include "Bytes.h"
#include "Curve.h"
#include "OpenSslOwners.h"

namespace merlocard::verifier {

// A second-generation public key: a point of one of the curves.
class EcKey {
public:
    // CheckFailed unless the point is an uncompressed point of the curve.
    EcKey(const Curve& curve, ByteView point);

    const Curve& curve() const { return *on; }
    // Uncompressed: 04, x, y.
    ByteView point() const { return encoded; }
    // ECDSA with the curve's hash; the signature is r || s, each as wide as the curve order.
    bool verifies(ByteView data, ByteView signature) const;

private:
    const Curve* on;
    Bytes encoded;
    openssl::SharedKey key;
};

} // namespace merlocard::verifier

#pragma once

#include "Bytes.h"
#include "OpenSslOwners.h"

#include <optional>

namespace merlocard::verifier {

// A first-generation RSA public key: a root's, a CA's or the card's.
class RsaKey {
public:
    // CheckFailed when OpenSSL takes no key of them.
    RsaKey(ByteView modulus, ByteView exponent);

    std::size_t modulusSize() const { return size; }
    // The public operation without padding (what ISO/IEC 9796-2 message recovery starts from); nothing when
    // the number is not below the modulus.
    std::optional<Bytes> recover(ByteView signature) const;
    // PKCS #1 v1.5 with SHA-1.
    bool verifiesSha1(ByteView data, ByteView signature) const;

private:
    openssl::SharedKey key;
    std::size_t size;
};

} // namespace merlocard::verifier

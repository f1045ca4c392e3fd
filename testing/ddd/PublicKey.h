#pragma once

#include "Bytes.h"

namespace ddd {

// An RSA public key as the first-generation certificates carry it.
struct PublicKey {
    Bytes keyIdentifier; // 8 bytes, the CHR of the certificate that gave the key
    Bytes modulus;       // big-endian
    Bytes exponent;      // big-endian
};

// input^e mod n, as many bytes as the modulus. Fails for input not below n.
Bytes publicOperation(const PublicKey& key, const Bytes& input);

} // namespace ddd

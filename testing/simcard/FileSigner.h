#pragma once

#include "EcKey.h"
#include "RsaKey.h"

#include <memory>

namespace simcard {

// How a DF hashes a whole EF (PERFORM HASH OF FILE) and signs that hash
// (PSO: COMPUTE DIGITAL SIGNATURE).
class FileSigner {
public:
    virtual ~FileSigner() = default;
    virtual Bytes hash(const Bytes& file) const = 0;
    virtual std::size_t signatureSize() const = 0;
    virtual Bytes signHash(const Bytes& hash) const = 0;
};

// First generation: SHA-1, RSA PKCS #1 v1.5 as long as the modulus.
std::unique_ptr<FileSigner> rsaSha1Signer(const RsaKey& key);
// Second generation: the hash of the key's curve, ECDSA as r || s.
std::unique_ptr<FileSigner> ecdsaSigner(const EcKey& key);

} // namespace simcard

/*
 * Adapts an RSA or EC key to the FileSigner interface, so a DF hashes an EF and signs that hash
 * the same way in either generation. Each factory returns an owning pointer to a signer that only
 * refers to its key, so the key must outlive the signer.
 */
#include "FileSigner.h"

#include "Sha1.h"

namespace simcard {
namespace {

class RsaSha1Signer : public FileSigner {
public:
    explicit RsaSha1Signer(const RsaKey& key) : key(key) {}
    Bytes hash(const Bytes& file) const override { return sha1(file); }
    std::size_t signatureSize() const override { return key.modulusSize(); }
    Bytes signHash(const Bytes& hash) const override { return key.signSha1Hash(hash); }

private:
    const RsaKey& key;
};

class EcdsaSigner : public FileSigner {
public:
    explicit EcdsaSigner(const EcKey& key) : key(key) {}
    Bytes hash(const Bytes& file) const override { return curveHash(key.curve(), file); }
    // r and s are each numberSize bytes, so a curve with 32-byte numbers gives a 64-byte
    // signature.
    std::size_t signatureSize() const override { return 2 * key.curve().numberSize; }
    Bytes signHash(const Bytes& hash) const override { return key.signHash(hash); }

private:
    const EcKey& key;
};

} // namespace

std::unique_ptr<FileSigner> rsaSha1Signer(const RsaKey& key)
{
    return std::make_unique<RsaSha1Signer>(key);
}

std::unique_ptr<FileSigner> ecdsaSigner(const EcKey& key)
{
    return std::make_unique<EcdsaSigner>(key);
}

} // namespace simcard

#pragma once

#include "OpenSslOwners.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace openssl {

using Bytes = std::vector<std::uint8_t>;

// A public key as OpenSSL reads it, and the signature checks that tests make with OpenSSL's own
// verification rather than with the code they test. std::runtime_error where OpenSSL cannot read a key.
class VerifyingKey {
public:
    static VerifyingKey fromDer(const Bytes& subjectPublicKeyInfo);
    // point: 04 || X || Y on the curve OpenSSL calls group ("prime256v1", "brainpoolP256r1", ...).
    static VerifyingKey fromPoint(const std::string& group, const Bytes& point);
    // The public half of the private key in a PEM file.
    static VerifyingKey fromPrivateKeyFile(const std::filesystem::path& pem);

    // Big-endian, as many bytes as the key's size.
    Bytes rsaModulus() const;
    // 04 || X || Y.
    Bytes ecPoint() const;

    // RSASSA-PKCS1-v1_5 with SHA-1.
    bool verifiesRsaSha1(const Bytes& data, const Bytes& signature) const;
    // ECDSA over data hashed with digest ("SHA256", "SHA384", "SHA512"); rs is r || s, each as wide as the
    // curve's order.
    bool verifiesEcdsa(const std::string& digest, const Bytes& data, const Bytes& rs) const;
    // The digest that goes with an ECDSA key of this size: SHA-256 up to 256 bits, SHA-384 up to 384, else SHA-512.
    std::string ecdsaDigest() const;

private:
    explicit VerifyingKey(Key key);
    std::size_t coordinateSize() const;

    Key key;
};

} // namespace openssl

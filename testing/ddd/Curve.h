#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace ddd {

enum class Hash { SHA256, SHA384, SHA512 };

// An elliptic curve of the second-generation cipher suites and the hash that goes with it.
struct Curve {
    std::string_view name; // as libgcrypt knows it
    std::span<const std::uint8_t> oid;
    Hash hash;
    std::size_t coordinateSize; // bytes of X and Y, and of r and s: all six curves have orders as wide as their fields

    std::size_t pointSize() const { return 1 + 2 * coordinateSize; } // 04 || X || Y
    std::size_t signatureSize() const { return 2 * coordinateSize; } // r || s
};

// The curve of an OID's content bytes (after tag and length); InvalidCertificate for any other.
const Curve& curveOfOid(std::span<const std::uint8_t> oid);

} // namespace ddd

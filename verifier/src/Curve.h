#pragma once

#include "Bytes.h"

#include <string_view>

namespace merlocard::verifier {

// A curve of the second-generation cipher suites, as certificates name it, with the hash its suite sets.
struct Curve {
    std::string_view name;  // OpenSSL's group name
    ByteView oid;           // content of the OBJECT IDENTIFIER
    const char* digest;     // OpenSSL's name of the suite's hash
    std::size_t orderSize;  // bytes of the curve order: r and s are each this wide

    std::size_t signatureSize() const { return 2 * orderSize; }
    std::size_t pointSize() const { return 1 + 2 * orderSize; }
};

// NIST P-256, P-384, P-521 and brainpoolP256r1, P384r1, P512r1; null for any other.
const Curve* curveOfOid(ByteView oid);

} // namespace merlocard::verifier

#pragma once

#include "SimulatedDriverCard.h"

#include <cstddef>
#include <string_view>

namespace simcard {

// What the curve of a second-generation key decides: how OpenSSL and the
// certificates name it, the hash of its cipher suite and the width of r and s.
struct CurveParameters {
    Curve curve;
    std::string_view name;         // the directory keys/g2/<name>/
    std::string_view opensslGroup;
    std::string_view digest;       // OpenSSL name of the cipher suite's hash
    Bytes oid;                     // content of the OBJECT IDENTIFIER (after 06 and its length)
    std::size_t numberSize;        // bytes of the curve order: r and s are each this wide
};

const CurveParameters& parametersOf(Curve curve);

// The hash of curve's cipher suite over data.
Bytes curveHash(const CurveParameters& curve, const Bytes& data);

} // namespace simcard

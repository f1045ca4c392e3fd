#pragma once

#include "Curve.h"

#include <cstdint>
#include <span>

namespace ddd {

// Whether point (04 || X || Y) lies on the curve.
bool isOnCurve(const Curve& curve, std::span<const std::uint8_t> point);

// Whether signature (r || s, each as wide as the curve's order) is an ECDSA
// signature over the curve's hash of data by the key at point.
bool isValidEcdsaSignature(const Curve& curve, std::span<const std::uint8_t> point, std::span<const std::uint8_t> data,
                           std::span<const std::uint8_t> signature);

} // namespace ddd

#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace merlocard::verifier {

// The eight bytes that name a key of the tachograph PKI: a certificate's holder reference (CHR), and the
// authority reference (CAR) of every certificate that key signs.
using KeyIdentifier = std::array<std::uint8_t, 8>;

// Lowercase hexadecimal, no separators: "fd45432001ffff01".
std::string hexOf(const KeyIdentifier& identifier);

} // namespace merlocard::verifier

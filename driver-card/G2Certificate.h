#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// What the download needs to know of a second-generation certificate (a DER-TLV object, tag 7F 21).
namespace merlocard::certificate {

// Bytes to read first: the tag and the longest length form the download accepts (82 HH LL).
inline constexpr std::uint64_t HEADER_SIZE = 5;

// The whole certificate's length from its first HEADER_SIZE bytes, or nothing when they start no certificate
// (an EF that was never written, for example).
std::optional<std::uint64_t> lengthFromHeader(const std::vector<std::uint8_t>& header);

// The length of the plain r||s signatures made with the certified key, from the curve its public key names.
// Throws std::runtime_error when the certificate cannot be decoded or names a curve the download does not know.
std::size_t signatureSizeOfCertifiedKey(const std::vector<std::uint8_t>& certificate);

} // namespace merlocard::certificate

#pragma once

#include <cstdint>
#include <vector>

#include "SmartCard.h"

// Records of the card download file: tag (FID and appendix 00 content / 01 signature), 16-bit length, value.
// Every function runs inside the caller's transaction and opens none.
namespace merlocard::esm {

std::vector<std::uint8_t> createTLV(const std::vector<std::uint8_t>& fid, const std::vector<std::uint8_t>& data,
                                    bool isSignature);

// The content record.
std::vector<std::uint8_t> downloadESMEntryUnsigned(zizu_rav::SmartCard& card,
                                                   zizu_rav::SmartCard::TransactionGuard& guard,
                                                   const std::vector<std::uint8_t>& fid, std::uint64_t length);

// The content record, or nothing when the card refuses to select the file.
std::vector<std::uint8_t> downloadESMEntryUnsignedIgnoreEFSelectError(zizu_rav::SmartCard& card,
                                                                       zizu_rav::SmartCard::TransactionGuard& guard,
                                                                       const std::vector<std::uint8_t>& fid,
                                                                       std::uint64_t length);

// The content record followed by the record of the card's signature over the whole file.
std::vector<std::uint8_t> downloadESMEntrySigned(zizu_rav::SmartCard& card,
                                                 zizu_rav::SmartCard::TransactionGuard& guard,
                                                 const std::vector<std::uint8_t>& fid, std::uint64_t length);

} // namespace merlocard::esm

#pragma once

#include <cstdint>
#include <vector>

#include "SmartCard.h"

// ISO/IEC 7816-4 file-system commands; each needs the caller's open transaction.
namespace zizu_rav_merlo::fs {

void selectAppletOrDF(zizu_rav::SmartCard& card, const std::vector<std::uint8_t>& name,
                      zizu_rav::SmartCard::TransactionGuard& guard);
void selectEFUnderDF(zizu_rav::SmartCard& card, const std::vector<std::uint8_t>& fid,
                     zizu_rav::SmartCard::TransactionGuard& guard);

// As above, but false, with nothing raised, when the card has no such application or file (6A 82);
// every other refusal raises as above.
bool selectAppletOrDFIfPresent(zizu_rav::SmartCard& card, const std::vector<std::uint8_t>& name,
                               zizu_rav::SmartCard::TransactionGuard& guard);
bool selectEFUnderDFIfPresent(zizu_rav::SmartCard& card, const std::vector<std::uint8_t>& fid,
                              zizu_rav::SmartCard::TransactionGuard& guard);
void selectMF(zizu_rav::SmartCard& card, zizu_rav::SmartCard::TransactionGuard& guard);
std::vector<std::uint8_t> readEFBinary(zizu_rav::SmartCard& card, zizu_rav::SmartCard::TransactionGuard& guard,
                                       std::uint64_t length);
void updateEFBinary(zizu_rav::SmartCard& card, const std::vector<std::uint8_t>& data,
                    zizu_rav::SmartCard::TransactionGuard& guard);

} // namespace zizu_rav_merlo::fs

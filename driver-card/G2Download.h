#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "SmartCard.h"

namespace merlocard {

// Appends the records of the card's second-generation application to `result`, in the caller's transaction;
// nothing on a first-generation card, which has no such application. Prints a line per file on the standard error stream
// once the file is selected and calls `progress`, unless empty, after each file. Files that a card may lack
// (the link certificate, those of version 2) give nothing when the card lacks them.
void downloadG2Application(zizu_rav::SmartCard& card, zizu_rav::SmartCard::TransactionGuard& guard,
                           const std::function<void()>& progress, std::vector<std::uint8_t>& result);

} // namespace merlocard

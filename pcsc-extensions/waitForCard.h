#pragma once

#include <memory>

#include "Reader.h"
#include "SmartCard.h"

namespace zizu_rav_merlo {

// Waits until the reader holds a card, then connects to it.
std::unique_ptr<zizu_rav::SmartCard> waitForCard(const zizu_rav::Reader& reader);

} // namespace zizu_rav_merlo

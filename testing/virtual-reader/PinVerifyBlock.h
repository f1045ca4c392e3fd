#pragma once

#include "SimulatedDriverCard.h"

#include <optional>

namespace vreader {

// The command APDU a PC/SC part 10 PIN_VERIFY_STRUCTURE carries: the
// ulDataLength bytes of abData after the 19-byte header. Empty when the block
// is shorter than its header says.
std::optional<simcard::Bytes> commandOfPinVerifyBlock(const simcard::Bytes& block);

} // namespace vreader

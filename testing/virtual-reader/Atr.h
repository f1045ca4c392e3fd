#pragma once

#include "ReaderSettings.h"
#include "SimulatedDriverCard.h"

namespace vreader {

// The answer-to-reset the virtual reader reports for its card. It offers
// exactly one protocol, so pcscd negotiates the one the control file chose.
simcard::Bytes atrFor(Protocol protocol);

} // namespace vreader

#pragma once

#include "SimulatedDriverCard.h"

namespace simcard {

// The 20-byte SHA-1 hash, as the card hashes files and certificates.
Bytes sha1(const Bytes& data);

} // namespace simcard

#pragma once

#include "SimulatedDriverCard.h"

#include <cstdint>
#include <vector>

namespace e2e {

// The file is a complete download of the card: its records carry the card's
// files in download order, and every signature and the certificate chain up
// to the test root verify. Reports through GoogleTest assertions.
void expectCompleteDownloadOf(const std::vector<std::uint8_t>& file, const simcard::SimulatedDriverCard& card,
                              bool withIccAndIc);

} // namespace e2e

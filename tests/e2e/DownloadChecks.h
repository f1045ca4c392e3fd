#pragma once

#include "SimulatedDriverCard.h"

#include <cstdint>
#include <vector>

namespace e2e {

// The file is a complete download of the card with the given profile: its
// records carry the card's files of both applications in download order, and
// every signature and both certificate chains (the first generation's up to
// the test root key, the second's up to the test root certificate of the
// card's curve) verify. Reports through GoogleTest assertions.
void expectCompleteDownloadOf(const std::vector<std::uint8_t>& file, const simcard::SimulatedDriverCard& card,
                              const simcard::Options& profile = {});
// The same, except that the signatures need only have their length: for a card that spoils one.
void expectFilesOfCardIn(const std::vector<std::uint8_t>& file, const simcard::SimulatedDriverCard& card,
                         const simcard::Options& profile = {});

} // namespace e2e

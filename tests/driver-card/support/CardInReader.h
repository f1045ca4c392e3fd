#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "SimulatedDriverCard.h"
#include "SmartCard.h"

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// A simulated driver card in the one reader of the PC/SC test double. Resets the double's script
// and call log; the card stays reachable through the double while this object lives.
class CardInReader {
public:
    explicit CardInReader(simcard::Options options = {});
    ~CardInReader();
    CardInReader(const CardInReader&) = delete;
    CardInReader& operator=(const CardInReader&) = delete;

    simcard::SimulatedDriverCard& card() { return simulated; }
    std::unique_ptr<zizu_rav::SmartCard> connect() const;

private:
    simcard::SimulatedDriverCard simulated;
};

// Every command APDU that reached the card through the double, in order.
std::vector<Bytes> commandsSent();
// How many of them begin with `prefix`.
std::size_t commandsStartingWith(const Bytes& prefix);

inline const Bytes READ_BINARY_HEADER{0x00, 0xB0};
inline const Bytes UPDATE_BINARY_HEADER{0x00, 0xD6};
inline const Bytes PERFORM_HASH{0x80, 0x2A, 0x90, 0x00};
inline const Bytes COMPUTE_SIGNATURE{0x00, 0x2A, 0x9E, 0x9A};

Bytes selectEF(std::uint16_t fid);

// Card options, spelled out field by field (designated initialisers warn about the fields left out).
simcard::Options lenientCard();
simcard::Options cardWithForcedAnswers(std::vector<simcard::ForcedAnswer> forcedAnswers);
simcard::Options cardRemovedAfter(std::size_t commands);

} // namespace testsupport

#pragma once

#include "SimulatedDriverCard.h"

#include <cstdint>
#include <vector>

// The deterministic content of the simulated driver's card.
namespace simcard {

struct CardFile {
    std::uint16_t fid;
    Bytes content;
};

// How many records the card keeps; the application identification announces
// these and the card-dependent files are sized from them.
struct RecordCounts {
    std::uint8_t eventsPerType = 12;
    std::uint8_t faultsPerType = 24;
    std::uint16_t activityStructureLength = 13776;
    std::uint16_t vehicleRecords = 200;
    std::uint8_t placeRecords = 112;
};

// EF ICC and EF IC, directly under the MF.
std::vector<CardFile> masterFileContents();

// Every EF of DF Tachograph; the certificates come from the card's PKI.
std::vector<CardFile> tachographFileContents(const Bytes& cardCertificate, const Bytes& memberStateCertificate);

} // namespace simcard

#pragma once

#include "SimulatedDriverCard.h"

#include <cstdint>
#include <vector>

// The deterministic content of the simulated driver's card.
namespace simcard {

struct CardFile {
    std::uint16_t fid;
    Bytes content;
    // False when reading or writing it needs secure messaging, which the card does not offer.
    bool plainAccess = true;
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

// Every EF of DF Tachograph_G2 for a card of the given second-generation
// profile, the certificate EFs added as they are.
std::vector<CardFile> tachographG2FileContents(Profile profile, std::vector<CardFile> certificates);

} // namespace simcard

#pragma once

#include "ByteWriter.h"
#include "CardFiles.h"

#include <string_view>

// The five files whose size the application identification decides: cyclic
// record stores of which the first records are filled and the rest is empty.
namespace simcard {

Bytes eventsFile(std::uint8_t eventsPerType);
Bytes faultsFile(std::uint8_t faultsPerType);
Bytes activitiesFile(std::uint16_t activityStructureLength);
Bytes vehiclesFile(std::uint16_t vehicleRecords);
Bytes placesFile(std::uint8_t placeRecords);

// Nation, code page and 13 characters of a registration number (15 bytes).
void writeVehicleRegistration(ByteWriter& writer, std::string_view number);

// Time of day on one of the recorded days, as a card time.
std::uint32_t dayTime(unsigned day, unsigned hours, unsigned minutes);

} // namespace simcard

#pragma once

#include "ByteWriter.h"
#include "CardFiles.h"

#include <string_view>

// The five files whose size the application identification decides in both
// generations: cyclic record stores of which the first records are filled and
// the rest is empty.
namespace simcard {

enum class Generation { FIRST, SECOND };

Bytes eventsFile(std::uint8_t eventsPerType, Generation generation);
Bytes faultsFile(std::uint8_t faultsPerType);
// The default week of activities, or `count` days from `firstDay` (a card time at midnight) on.
Bytes activitiesFile(std::uint16_t activityStructureLength);
Bytes activitiesFile(std::uint16_t activityStructureLength, std::uint32_t firstDay, std::size_t count);
Bytes vehiclesFile(std::uint16_t vehicleRecords, Generation generation);
Bytes placesFile(std::uint16_t placeRecords, Generation generation);

// Nation, code page and 13 characters of a registration number (15 bytes).
void writeVehicleRegistration(ByteWriter& writer, std::string_view number);

// A GNSS place record (11 bytes): time, accuracy and one of a few coordinates.
void writeGnssPlace(ByteWriter& writer, unsigned place, std::uint32_t time);

// Time of day on one of the recorded days, as a card time.
std::uint32_t dayTime(unsigned day, unsigned hours, unsigned minutes);

} // namespace simcard

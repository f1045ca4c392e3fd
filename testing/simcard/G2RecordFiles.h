#pragma once

#include "CardFiles.h"

// The cyclic record files that only DF Tachograph_G2 has: a two-byte
// newest-record pointer, then as many records as the application
// identification announces, the first few filled, the others empty.
namespace simcard {

Bytes g2SpecificConditionsFile(std::uint16_t records);
Bytes vehicleUnitsFile(std::uint16_t records);
Bytes gnssAccumulatedDrivingFile(std::uint16_t records);
Bytes placeAuthenticationsFile(std::uint16_t records);
Bytes gnssPlaceAuthenticationsFile(std::uint16_t records);
Bytes borderCrossingsFile(std::uint16_t records);
Bytes loadUnloadOperationsFile(std::uint16_t records);
Bytes loadTypeEntriesFile(std::uint16_t records);

} // namespace simcard

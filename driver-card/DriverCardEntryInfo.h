#pragma once

#include <cstdint>
#include <vector>

namespace merlocard {

// Record counts of the application identification and the sizes of the files they determine.
struct DriverCardEntryInfo {
    std::uint8_t eventsPerType;
    std::uint8_t faultsPerType;
    std::uint16_t activityStructureLength;
    std::uint16_t vehicleRecordCount;
    std::uint8_t placeRecordCount;
    std::uint64_t eventsSize;
    std::uint64_t faultsSize;
    std::uint64_t activitiesSize;
    std::uint64_t vehiclesSize;
    std::uint64_t placesSize;
};

// Throws std::out_of_range for a record shorter than 10 bytes.
DriverCardEntryInfo parseDriverCardEntryInfo(std::vector<std::uint8_t> appId);

} // namespace merlocard

#pragma once

#include <cstdint>
#include <vector>

namespace merlocard {

// Record counts of the second-generation application identification (17 bytes) and the sizes of the files
// they determine. Counts of places are two bytes here, unlike the first generation's.
struct G2EntryInfo {
    std::uint16_t cardStructureVersion;
    std::uint8_t eventsPerType;
    std::uint8_t faultsPerType;
    std::uint16_t activityStructureLength;
    std::uint16_t vehicleRecordCount;
    std::uint16_t placeRecordCount;
    std::uint16_t gnssPlaceRecordCount;
    std::uint16_t specificConditionRecordCount;
    std::uint16_t vehicleUnitRecordCount;

    std::uint64_t eventsSize;
    std::uint64_t faultsSize;
    std::uint64_t activitiesSize;
    std::uint64_t vehiclesSize;
    std::uint64_t placesSize;
    std::uint64_t specificConditionsSize;
    std::uint64_t vehicleUnitsSize;
    std::uint64_t gnssPlacesSize;
    // Files of version 2 cards that the counts above size.
    std::uint64_t placesAuthenticationSize;
    std::uint64_t gnssPlacesAuthenticationSize;

    // Version 1 is 01 00, version 2 is 01 01; a later version is taken to keep version 2's files.
    bool announcesVersion2() const { return cardStructureVersion >= 0x0101; }
};

// The supplement of version 2 cards (10 bytes). Its leading length of the following data is not relied on.
struct G2V2EntryInfo {
    std::uint16_t borderCrossingRecordCount;
    std::uint16_t loadUnloadRecordCount;
    std::uint16_t loadTypeEntryRecordCount;

    std::uint64_t borderCrossingsSize;
    std::uint64_t loadUnloadOperationsSize;
    std::uint64_t loadTypeEntriesSize;
};

// Both throw std::out_of_range for a record too short to hold the counts they read.
G2EntryInfo parseG2EntryInfo(const std::vector<std::uint8_t>& appId);
G2V2EntryInfo parseG2V2EntryInfo(const std::vector<std::uint8_t>& appIdV2);

} // namespace merlocard

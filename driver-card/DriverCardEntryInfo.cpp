/*
 * Parses the counts in a first-generation application identification and derives the byte sizes of
 * the five files they size.
 */
#include "DriverCardEntryInfo.h"

#include "BigEndian.h"

namespace merlocard {

namespace {

constexpr std::uint64_t EVENT_RECORD_SIZE = 144;
constexpr std::uint64_t FAULT_RECORD_SIZE = 48;
constexpr std::uint64_t ACTIVITY_POINTERS_SIZE = 4;
constexpr std::uint64_t VEHICLE_RECORD_SIZE = 31;
constexpr std::uint64_t VEHICLE_POINTER_SIZE = 2;
constexpr std::uint64_t PLACE_RECORD_SIZE = 10;
constexpr std::uint64_t PLACE_POINTER_SIZE = 1;

} // namespace

DriverCardEntryInfo parseDriverCardEntryInfo(std::vector<std::uint8_t> appId)
{
    const BigEndianReader record(appId);
    DriverCardEntryInfo info{};
    // Bytes 0 to 2 are skipped; offset 9 is the last byte read, so 10 bytes are the minimum.
    info.eventsPerType = record.u8(3);
    info.faultsPerType = record.u8(4);
    info.activityStructureLength = record.u16(5);
    info.vehicleRecordCount = record.u16(7);
    info.placeRecordCount = record.u8(9);

    // Each count times its fixed record size, plus any pointer bytes: 12 events per type give 1728
    // bytes, and 84 vehicle records give 84 * 31 + 2 = 2606.
    info.eventsSize = info.eventsPerType * EVENT_RECORD_SIZE;
    info.faultsSize = info.faultsPerType * FAULT_RECORD_SIZE;
    info.activitiesSize = info.activityStructureLength + ACTIVITY_POINTERS_SIZE;
    info.vehiclesSize = info.vehicleRecordCount * VEHICLE_RECORD_SIZE + VEHICLE_POINTER_SIZE;
    info.placesSize = info.placeRecordCount * PLACE_RECORD_SIZE + PLACE_POINTER_SIZE;
    return info;
}

} // namespace merlocard

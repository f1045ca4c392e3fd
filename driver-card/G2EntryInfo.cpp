/*
 * Reads the record counts of the second-generation application identification and of its version 2
 * supplement, big-endian at fixed offsets, and derives from them the byte size of each file they
 * govern. Cyclic files are sized as their two-byte newest-record pointer plus count times record
 * size. Events and faults are sized as entries per type times a fixed per-type block. Activities
 * are sized as the structure length plus the two activity pointers.
 */
#include "G2EntryInfo.h"

#include "BigEndian.h"

namespace merlocard {

namespace {

// Every cyclic file starts with the two-byte pointer to its newest record;
// the activity file with two of them.
constexpr std::uint64_t POINTER_SIZE = 2;
constexpr std::uint64_t ACTIVITY_POINTERS_SIZE = 4;
// Events and faults are kept per type: 11 event types, 2 fault types, 24-byte records.
constexpr std::uint64_t EVENTS_PER_TYPE_SIZE = 11 * 24;
constexpr std::uint64_t FAULTS_PER_TYPE_SIZE = 2 * 24;
constexpr std::uint64_t VEHICLE_RECORD_SIZE = 48;
constexpr std::uint64_t PLACE_RECORD_SIZE = 21;
constexpr std::uint64_t SPECIFIC_CONDITION_RECORD_SIZE = 5;
constexpr std::uint64_t VEHICLE_UNIT_RECORD_SIZE = 10;
constexpr std::uint64_t GNSS_PLACE_RECORD_SIZE = 18;
constexpr std::uint64_t AUTHENTICATION_RECORD_SIZE = 5;
constexpr std::uint64_t BORDER_CROSSING_RECORD_SIZE = 17;
constexpr std::uint64_t LOAD_UNLOAD_RECORD_SIZE = 20;
constexpr std::uint64_t LOAD_TYPE_ENTRY_RECORD_SIZE = 5;

// The count is widened to 64 bits by the multiplication with recordSize, so even 65535 records
// cannot overflow; for example, 200 vehicle records give 2 + 200 * 48 = 9602 bytes.
std::uint64_t cyclicFileSize(std::uint16_t records, std::uint64_t recordSize)
{
    return POINTER_SIZE + records * recordSize;
}

} // namespace

G2EntryInfo parseG2EntryInfo(const std::vector<std::uint8_t>& appId)
{
    const BigEndianReader record(appId);
    G2EntryInfo info{};
    // Byte 0 is not read; the version and the counts start at offset 1, each at the offset right
    // after the previous field.
    info.cardStructureVersion = record.u16(1);
    info.eventsPerType = record.u8(3);
    info.faultsPerType = record.u8(4);
    info.activityStructureLength = record.u16(5);
    info.vehicleRecordCount = record.u16(7);
    info.placeRecordCount = record.u16(9);
    info.gnssPlaceRecordCount = record.u16(11);
    info.specificConditionRecordCount = record.u16(13);
    info.vehicleUnitRecordCount = record.u16(15);

    // For example, 12 events per type give 12 * 264 = 3168 bytes, and 3 faults per type give 3 *
    // 48 = 144 bytes.
    info.eventsSize = info.eventsPerType * EVENTS_PER_TYPE_SIZE;
    info.faultsSize = info.faultsPerType * FAULTS_PER_TYPE_SIZE;
    // No single pointer here: the structure length is counted as is, plus the activity file's four
    // pointer bytes, so 10000 gives 10004.
    info.activitiesSize = info.activityStructureLength + ACTIVITY_POINTERS_SIZE;
    info.vehiclesSize = cyclicFileSize(info.vehicleRecordCount, VEHICLE_RECORD_SIZE);
    info.placesSize = cyclicFileSize(info.placeRecordCount, PLACE_RECORD_SIZE);
    info.specificConditionsSize = cyclicFileSize(info.specificConditionRecordCount, SPECIFIC_CONDITION_RECORD_SIZE);
    info.vehicleUnitsSize = cyclicFileSize(info.vehicleUnitRecordCount, VEHICLE_UNIT_RECORD_SIZE);
    info.gnssPlacesSize = cyclicFileSize(info.gnssPlaceRecordCount, GNSS_PLACE_RECORD_SIZE);
    // The authentication files hold one 5-byte record per place or GNSS place record, so they
    // reuse those counts rather than having their own.
    info.placesAuthenticationSize = cyclicFileSize(info.placeRecordCount, AUTHENTICATION_RECORD_SIZE);
    info.gnssPlacesAuthenticationSize = cyclicFileSize(info.gnssPlaceRecordCount, AUTHENTICATION_RECORD_SIZE);
    return info;
}

G2V2EntryInfo parseG2V2EntryInfo(const std::vector<std::uint8_t>& appIdV2)
{
    const BigEndianReader record(appIdV2);
    G2V2EntryInfo info{};
    // Offsets 0 and 1 hold the leading length and are skipped, so the three counts are read at 2,
    // 4 and 6.
    info.borderCrossingRecordCount = record.u16(2);
    info.loadUnloadRecordCount = record.u16(4);
    info.loadTypeEntryRecordCount = record.u16(6);
    // Bytes 8 and 9 size the VU configuration file, which a download cannot read.

    info.borderCrossingsSize = cyclicFileSize(info.borderCrossingRecordCount, BORDER_CROSSING_RECORD_SIZE);
    info.loadUnloadOperationsSize = cyclicFileSize(info.loadUnloadRecordCount, LOAD_UNLOAD_RECORD_SIZE);
    info.loadTypeEntriesSize = cyclicFileSize(info.loadTypeEntryRecordCount, LOAD_TYPE_ENTRY_RECORD_SIZE);
    return info;
}

} // namespace merlocard

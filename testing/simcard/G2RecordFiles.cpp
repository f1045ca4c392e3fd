/*
 * Generates the contents of the second-generation cyclic record EFs. cyclicFile writes the
 * newest-record pointer and pads every slot past the filled ones with zeros. Each file supplies a
 * writer for one filled record, built from shared day times, odometer values and GNSS places. Each
 * writer must produce exactly its file's record size, and cyclicFile checks this.
 */
#include "G2RecordFiles.h"

#include "ByteWriter.h"
#include "CardIdentity.h"
#include "RecordFiles.h"

#include <array>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace simcard {
namespace {

// Enough to see a record boundary move when an offset is wrong.
constexpr unsigned FILLED_RECORDS = 3;
constexpr std::uint8_t AUTHENTICATED = 0x01;

using RecordWriter = std::function<void(ByteWriter&, unsigned record)>;

Bytes cyclicFile(std::uint16_t records, std::size_t recordSize, const RecordWriter& writeRecord)
{
    ByteWriter writer;
    // The pointer names the last filled record, index 2, whatever the record count.
    writer.u16(FILLED_RECORDS - 1);
    for (unsigned record = 0; record < records; ++record) {
        const std::size_t start = writer.size();
        if (record < FILLED_RECORDS) {
            writeRecord(writer, record);
        } else {
            writer.zeros(recordSize);
        }
        // A writer that produces more or fewer bytes than the record size throws, so a layout
        // change in one writer cannot silently shift the later records.
        if (writer.size() - start != recordSize) {
            throw std::logic_error("simcard: a G2 record of the wrong size");
        }
    }
    return writer.take();
}

std::uint32_t recordTime(unsigned record)
{
    return dayTime(2 * record, 9, 15);
}

std::uint32_t odometer(unsigned record)
{
    // Each record adds two days of 500 km, plus 120, so record 1 reads 153,420.
    return 152'300 + 500 * 2 * record + 120;
}

// A GNSS place with its authentication status (12 bytes).
void writeAuthenticatedPlace(ByteWriter& writer, unsigned record)
{
    // The GNSS place takes 11 bytes, so the trailing status byte makes the 12 bytes stated above.
    writeGnssPlace(writer, record, recordTime(record));
    writer.u8(AUTHENTICATED);
}

} // namespace

Bytes g2SpecificConditionsFile(std::uint16_t records)
{
    constexpr std::uint8_t CONDITIONS[FILLED_RECORDS]{0x03, 0x01, 0x02}; // ferry, out of scope begin, end
    return cyclicFile(records, 5, [&](ByteWriter& writer, unsigned record) {
        // 3 * record / 2 truncates, so records 0, 1 and 2 fall on days 1, 2 and 4, each at 19:30.
        writer.u32(dayTime(1 + 3 * record / 2, 19, 30)).u8(CONDITIONS[record]);
    });
}

Bytes vehicleUnitsFile(std::uint16_t records)
{
    constexpr std::array<std::string_view, FILLED_RECORDS> SOFTWARE_VERSIONS{"04.2", "05.2", "06.2"};
    return cyclicFile(records, 10, [&](ByteWriter& writer, unsigned record) {
        writer.u32(dayTime(2 * record, 6, 0))
            .u8(static_cast<std::uint8_t>(0x10 + record)) // manufacturer code
            .u8(0x01)                                     // device id
            .text(SOFTWARE_VERSIONS[record], 4);
    });
}

Bytes gnssAccumulatedDrivingFile(std::uint16_t records)
{
    return cyclicFile(records, 18, [](ByteWriter& writer, unsigned record) {
        const std::uint32_t time = dayTime(record, 9, 30);
        writer.u32(time);
        writeGnssPlace(writer, record, time);
        writer.u24(odometer(record));
    });
}

Bytes placeAuthenticationsFile(std::uint16_t records)
{
    return cyclicFile(records, 5, [](ByteWriter& writer, unsigned record) {
        // There are two records a day: even ones at 06:00 and odd ones at 15:00, so record 2 falls
        // on day 1 at 06:00.
        writer.u32(dayTime(record / 2, record % 2 == 0 ? 6 : 15, 0)).u8(AUTHENTICATED);
    });
}

Bytes gnssPlaceAuthenticationsFile(std::uint16_t records)
{
    return cyclicFile(records, 5, [](ByteWriter& writer, unsigned record) {
        writer.u32(dayTime(record, 9, 30)).u8(AUTHENTICATED);
    });
}

Bytes borderCrossingsFile(std::uint16_t records)
{
    constexpr std::uint8_t AUSTRIA = 0x01;
    return cyclicFile(records, 17, [](ByteWriter& writer, unsigned record) {
        const bool leaving = record % 2 == 0;
        // Even records leave the issuing nation for Austria and odd ones come back. The two nation
        // bytes, the 12-byte place and the 3-byte odometer make the 17-byte record.
        writer.u8(leaving ? identity::ISSUING_NATION : AUSTRIA).u8(leaving ? AUSTRIA : identity::ISSUING_NATION);
        writeAuthenticatedPlace(writer, record);
        writer.u24(odometer(record));
    });
}

Bytes loadUnloadOperationsFile(std::uint16_t records)
{
    constexpr std::uint8_t LOADING = 0x01;
    constexpr std::uint8_t UNLOADING = 0x02;
    return cyclicFile(records, 20, [](ByteWriter& writer, unsigned record) {
        writer.u32(recordTime(record)).u8(record % 2 == 0 ? LOADING : UNLOADING);
        writeAuthenticatedPlace(writer, record);
        writer.u24(odometer(record));
    });
}

Bytes loadTypeEntriesFile(std::uint16_t records)
{
    constexpr std::uint8_t GOODS = 0x01;
    constexpr std::uint8_t PASSENGERS = 0x02;
    return cyclicFile(records, 5, [](ByteWriter& writer, unsigned record) {
        writer.u32(dayTime(2 * record, 5, 45)).u8(record == 1 ? PASSENGERS : GOODS);
    });
}

} // namespace simcard

/*
 * Generates first- and second-generation test record EFs: typed event and fault files, the cyclic
 * daily activity file, and the vehicles and places files. Every time is a dayTime offset from the
 * first activity day. Vehicle registrations and GNSS places come from shared helpers that the
 * second-generation record files reuse. DailyRecordWriter lays each day's variable-length activity
 * record into a ring buffer, drops the oldest days when space runs out, and puts the oldest and
 * newest record offsets ahead of the buffer.
 */
#include "RecordFiles.h"

#include "CardIdentity.h"

#include <array>
#include <deque>

namespace simcard {
namespace {

constexpr std::size_t EVENT_RECORD_SIZE = 24;
constexpr unsigned FAULT_TYPES = 2;
constexpr std::size_t VEHICLE_RECORD_SIZE = 31;
constexpr std::size_t VIN_SIZE = 17;
constexpr std::size_t PLACE_RECORD_SIZE = 10;
constexpr std::size_t GNSS_PLACE_SIZE = 11;
constexpr unsigned RECORDED_DAYS = 7;

// Codes are in file order, and each code gets its own block of recordsPerType slots.
constexpr std::array<std::uint8_t, 6> EVENT_TYPE_CODES{0x03, 0x05, 0x06, 0x07, 0x08, 0x10};
constexpr std::array<std::uint8_t, 11> G2_EVENT_TYPE_CODES{0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                                           0x07, 0x08, 0x09, 0x0A, 0x10};
constexpr std::array<std::uint8_t, FAULT_TYPES> FAULT_TYPE_CODES{0x32, 0x21};
constexpr std::array<std::string_view, 3> VEHICLES{"M-ZZ 1234", "M-AB 5678", "RO-X 42"};
constexpr std::array<std::string_view, 3> VINS{"WDB9634031L123456", "WMA06XZZ9FM654321", "YS2R4X20005398765"};

// Latitude and longitude as +-DDMM.M times ten: Munich, Hamburg, Nuremberg.
struct Coordinates {
    std::int32_t latitude;
    std::int32_t longitude;
};
constexpr std::array<Coordinates, 3> PLACES{{{48082, 11345}, {53330, 9594}, {49272, 11046}}};

enum Activity : std::uint16_t { BREAK_OR_REST = 0, AVAILABILITY = 1, WORK = 2, DRIVING = 3 };

struct ActivityChange {
    Activity activity;
    std::uint16_t minute;
};

std::uint16_t bcd(unsigned value)
{
    // Each decimal digit goes into its own nibble, and only the last four digits are kept:
    // bcd(101) is 0x0101 and bcd(1234) is 0x1234.
    return static_cast<std::uint16_t>((value / 1000 % 10) << 12 | (value / 100 % 10) << 8 | (value / 10 % 10) << 4
                                      | value % 10);
}

// Two filled records per type, the other slots of the type empty.
Bytes typedRecordFile(std::span<const std::uint8_t> typeCodes, std::uint8_t recordsPerType, unsigned firstDay)
{
    constexpr unsigned FILLED_PER_TYPE = 2;
    ByteWriter writer;
    for (unsigned type = 0; type < typeCodes.size(); ++type) {
        for (unsigned record = 0; record < recordsPerType; ++record) {
            if (record >= FILLED_PER_TYPE) {
                writer.zeros(EVENT_RECORD_SIZE);
                continue;
            }
            // Days rotate with type and record within the week: with firstDay 0, type 1's second
            // record falls on day 4, from 09:10 to 09:17.
            const unsigned day = (firstDay + type + 3 * record) % RECORDED_DAYS;
            // The type code, the begin and end times and the 15-byte registration add up to
            // EVENT_RECORD_SIZE, the same size as the zeroed slots.
            writer.u8(typeCodes[type]).u32(dayTime(day, 8 + type, 10 * record)).u32(dayTime(day, 8 + type, 10 * record + 7));
            writeVehicleRegistration(writer, VEHICLES[record % VEHICLES.size()]);
        }
    }
    return writer.take();
}

// A working day: rest until the shift, work, driving with a break, work, rest.
std::vector<ActivityChange> activitiesOfDay(unsigned day)
{
    // Each later day starts work and begins its last rest five minutes later. The midday break and
    // the afternoon entries keep fixed minutes.
    const auto shift = static_cast<std::uint16_t>(5 * day);
    return {
        {BREAK_OR_REST, 0},
        {WORK, static_cast<std::uint16_t>(360 + shift)},
        {DRIVING, static_cast<std::uint16_t>(390 + shift)},
        {BREAK_OR_REST, 630},
        {DRIVING, 675},
        {AVAILABILITY, 900},
        {WORK, 915},
        {BREAK_OR_REST, static_cast<std::uint16_t>(930 + shift)},
    };
}

// Driver slot, single crew, card inserted.
std::uint16_t activityChangeInfo(const ActivityChange& change)
{
    // The minute of the day fills the low 11 bits, the activity sits just above them, and every
    // other flag is left zero; driving at minute 390 gives 0x1986.
    return static_cast<std::uint16_t>(change.activity << 11 | change.minute);
}

// Writes daily records into the cyclic buffer byte by byte, wrapping at its end; a record that needs the room of
// the oldest ones drops them, and the oldest pointer moves on.
class DailyRecordWriter {
public:
    explicit DailyRecordWriter(std::size_t size) : area(size, 0) {}

    void write(std::uint32_t date, unsigned day)
    {
        const Bytes record = recordOf(date, day);
        // Oldest records are dropped until the new one fits beside the rest. Their bytes stay in
        // the area until the ring writes over them.
        while (!records.empty() && used + record.size() > area.size()) {
            used -= records.front().length;
            records.pop_front();
        }
        for (std::size_t i = 0; i < record.size(); ++i) {
            area[(end + i) % area.size()] = record[i];
        }
        records.push_back({end, record.size()});
        used += record.size();
        end = (end + record.size()) % area.size();
        // previousLength links each record back to the one before it; the first record carries 0.
        previousLength = static_cast<std::uint16_t>(record.size());
    }

    Bytes file() const
    {
        ByteWriter writer;
        // The oldest pointer comes first, then the newest, both byte offsets into the area that
        // follows; with no record both are 0.
        writer.u16(pointer(records.empty() ? 0 : records.front().offset))
            .u16(pointer(records.empty() ? 0 : records.back().offset))
            .bytes(area);
        return writer.take();
    }

private:
    struct Placed {
        std::size_t offset;
        std::size_t length;
    };

    static std::uint16_t pointer(std::size_t offset) { return static_cast<std::uint16_t>(offset); }

    Bytes recordOf(std::uint32_t date, unsigned day) const
    {
        const auto changes = activitiesOfDay(day);
        // The 12 header bytes (previous length, own length, date, presence counter, distance) plus
        // two bytes per change: eight changes make 28 bytes.
        const auto length = static_cast<std::uint16_t>(12 + 2 * changes.size());
        ByteWriter record;
        record.u16(previousLength)
            .u16(length)
            .u32(date)
            .u16(bcd(101 + day))                              // daily presence counter
            .u16(static_cast<std::uint16_t>(480 + 13 * day)); // distance in km
        for (const auto& change : changes) {
            record.u16(activityChangeInfo(change));
        }
        return record.take();
    }

    Bytes area;
    std::deque<Placed> records;
    std::size_t used = 0;
    std::size_t end = 0;
    std::uint16_t previousLength = 0;
};

} // namespace

void writeVehicleRegistration(ByteWriter& writer, std::string_view number)
{
    constexpr std::uint8_t LATIN_1 = 0x01;
    writer.u8(identity::ISSUING_NATION).u8(LATIN_1).text(number, 13);
}

std::uint32_t dayTime(unsigned day, unsigned hours, unsigned minutes)
{
    // dayTime(1, 9, 30) lies one SECONDS_PER_DAY plus 34,200 s after the first activity day.
    return identity::FIRST_ACTIVITY_DAY + day * identity::SECONDS_PER_DAY + hours * 3600 + minutes * 60;
}

void writeGnssPlace(ByteWriter& writer, unsigned place, std::uint32_t time)
{
    constexpr std::uint8_t ACCURACY = 3;
    const auto& coordinates = PLACES[place % PLACES.size()];
    // Latitude and longitude are cut to 24 bits each, so a negative value keeps the low bytes of
    // its two's complement.
    writer.u32(time)
        .u8(ACCURACY)
        .u24(static_cast<std::uint32_t>(coordinates.latitude) & 0xFFFFFF)
        .u24(static_cast<std::uint32_t>(coordinates.longitude) & 0xFFFFFF);
}

Bytes eventsFile(std::uint8_t eventsPerType, Generation generation)
{
    if (generation == Generation::SECOND) {
        return typedRecordFile(G2_EVENT_TYPE_CODES, eventsPerType, 0);
    }
    return typedRecordFile(EVENT_TYPE_CODES, eventsPerType, 0);
}

Bytes faultsFile(std::uint8_t faultsPerType)
{
    return typedRecordFile(FAULT_TYPE_CODES, faultsPerType, 2);
}

Bytes activitiesFile(std::uint16_t activityStructureLength)
{
    return activitiesFile(activityStructureLength, dayTime(0, 0, 0), RECORDED_DAYS);
}

Bytes activitiesFile(std::uint16_t activityStructureLength, std::uint32_t firstDay, std::size_t count)
{
    DailyRecordWriter days(activityStructureLength);
    for (std::size_t day = 0; day < count; ++day) {
        // Dates advance one day at a time, while the activity pattern repeats every RECORDED_DAYS
        // days.
        days.write(static_cast<std::uint32_t>(firstDay + day * identity::SECONDS_PER_DAY),
                   static_cast<unsigned>(day % RECORDED_DAYS));
    }
    return days.file();
}

Bytes vehiclesFile(std::uint16_t vehicleRecords, Generation generation)
{
    const bool withVin = generation == Generation::SECOND;
    ByteWriter writer;
    // The newest pointer names the last filled vehicle, index 2, whatever vehicleRecords is.
    writer.u16(static_cast<std::uint16_t>(VEHICLES.size() - 1));
    std::uint32_t odometer = 152'300;
    for (unsigned vehicle = 0; vehicle < vehicleRecords; ++vehicle) {
        if (vehicle >= VEHICLES.size()) {
            writer.zeros(VEHICLE_RECORD_SIZE + (withVin ? VIN_SIZE : 0));
            continue;
        }
        const std::uint32_t distance = 480 + 700 * vehicle;
        // Each vehicle drives 700 km more than the one before, and a 35 km gap follows it: vehicle
        // 0 runs from 152,300 to 152,780, and vehicle 1 starts at 152,815.
        writer.u24(odometer).u24(odometer + distance);
        writer.u32(dayTime(2 * vehicle, 6, 0)).u32(dayTime(2 * vehicle + 1, 15, 30));
        writeVehicleRegistration(writer, VEHICLES[vehicle]);
        writer.u16(bcd(17 + vehicle)); // VU data block counter
        if (withVin) {
            writer.text(VINS[vehicle], VIN_SIZE);
        }
        odometer += distance + 35;
    }
    return writer.take();
}

// The newest-record pointer is one byte in the first generation, two in the second,
// whose records also carry the GNSS position.
Bytes placesFile(std::uint16_t placeRecords, Generation generation)
{
    constexpr std::uint8_t BEGIN = 0x00;
    constexpr std::uint8_t END = 0x01;
    constexpr std::uint8_t NO_REGION = 0x00;
    const bool second = generation == Generation::SECOND;
    constexpr auto NEWEST = static_cast<std::uint8_t>(2 * RECORDED_DAYS - 1);
    ByteWriter writer;
    if (second) {
        writer.u16(NEWEST);
    } else {
        writer.u8(NEWEST);
    }
    for (unsigned place = 0; place < placeRecords; ++place) {
        // Two records per recorded day fill 14 slots, a begin at 06:00 and an end at 15:30. The
        // remaining slots are zeroed at the generation's record size.
        if (place >= 2 * RECORDED_DAYS) {
            writer.zeros(PLACE_RECORD_SIZE + (second ? GNSS_PLACE_SIZE : 0));
            continue;
        }
        const unsigned day = place / 2;
        const bool begins = place % 2 == 0;
        const std::uint32_t time = begins ? dayTime(day, 6, 0) : dayTime(day, 15, 30);
        writer.u32(time)
            .u8(begins ? BEGIN : END)
            .u8(identity::ISSUING_NATION)
            .u8(NO_REGION)
            .u24(152'300 + 500 * day + (begins ? 0 : 480));
        if (second) {
            writeGnssPlace(writer, place, time);
        }
    }
    return writer.take();
}

} // namespace simcard

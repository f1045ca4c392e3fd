/*
 * Builds the contents of the simulated card's elementary files as identifier and byte pairs. The
 * sets are the master-file entries, the first-generation tachograph application, and the
 * second-generation one, which grows for Profile::G2_V2. Each file is serialized with ByteWriter
 * from fixed identity values and fixed record counts, and helpers build the bulk record files. The
 * same counts go into the application identification file and size the record files, so announced
 * sizes match the data. Certificates from the caller are appended as given.
 */
#include "CardFiles.h"

#include "ByteWriter.h"
#include "CardIdentity.h"
#include "G2RecordFiles.h"
#include "RecordFiles.h"

#include <algorithm>
#include <iterator>

namespace simcard {
namespace {

constexpr std::uint8_t LATIN_1 = 0x01;
constexpr std::uint8_t DRIVER_CARD = 0x01;
constexpr std::uint8_t CONTROL_CARD = 0x03;
// A name is a code-page byte followed by 35 text bytes, 36 in all.
constexpr std::size_t NAME_WIDTH = 35;
// The first-generation specific-conditions file always holds this many 5-byte records (4-byte
// time, 1-byte type).
constexpr std::size_t SPECIFIC_CONDITION_RECORDS = 56;

// The counts DF Tachograph_G2 announces: the values in force for driver cards
// (min = max), so every G2 card of one version has the same EF sizes.
struct G2RecordCounts {
    std::uint8_t eventsPerType = 12;
    std::uint8_t faultsPerType = 24;
    std::uint16_t activityStructureLength = 13776;
    std::uint16_t vehicleRecords = 200;
    std::uint16_t placeRecords = 112;
    std::uint16_t gnssRecords = 336;
    std::uint16_t specificConditionRecords = 112;
    std::uint16_t vehicleUnitRecords = 200;
    // Version 2 only.
    std::uint16_t borderCrossingRecords = 1120;
    std::uint16_t loadUnloadRecords = 1624;
    std::uint16_t loadTypeEntryRecords = 336;
    std::uint16_t vuConfigurationLength = 3072;
};

Bytes iccFile()
{
    ByteWriter writer;
    writer.u8(0x00) // clock stop mode
        .bytes(identity::CARD_EXTENDED_SERIAL)
        .text("e1-00077", 8) // card approval number
        .u8(0x5A)           // personaliser
        .text("DE", 2)      // embedder country, module embedder, manufacturer information
        .u16(0x0042)
        .u8(0x01)
        .u16(0x4012); // IC identifier
    return writer.take();
}

Bytes icFile()
{
    ByteWriter writer;
    writer.u32(0x1A2B3C4D).u32(0x534C4539);
    return writer.take();
}

Bytes applicationIdentificationFile(const RecordCounts& counts)
{
    ByteWriter writer;
    // Place records take a single byte in this layout against two bytes in the G2 one below.
    writer.u8(DRIVER_CARD)
        .u16(0x0100) // card structure version
        .u8(counts.eventsPerType)
        .u8(counts.faultsPerType)
        .u16(counts.activityStructureLength)
        .u16(counts.vehicleRecords)
        .u8(counts.placeRecords);
    return writer.take();
}

Bytes g2ApplicationIdentificationFile(const G2RecordCounts& counts, Profile profile)
{
    ByteWriter writer;
    // The two versions differ only in the structure version word; every count comes from
    // G2RecordCounts.
    writer.u8(DRIVER_CARD)
        .u16(profile == Profile::G2_V2 ? 0x0101 : 0x0100) // card structure version
        .u8(counts.eventsPerType)
        .u8(counts.faultsPerType)
        .u16(counts.activityStructureLength)
        .u16(counts.vehicleRecords)
        .u16(counts.placeRecords)
        .u16(counts.gnssRecords)
        .u16(counts.specificConditionRecords)
        .u16(counts.vehicleUnitRecords);
    return writer.take();
}

Bytes applicationIdentificationV2File(const G2RecordCounts& counts)
{
    constexpr std::uint16_t LENGTH_OF_FOLLOWING_DATA = 8;
    ByteWriter writer;
    // The leading length counts the four two-byte fields that follow: 4 × 2 = 8.
    writer.u16(LENGTH_OF_FOLLOWING_DATA)
        .u16(counts.borderCrossingRecords)
        .u16(counts.loadUnloadRecords)
        .u16(counts.loadTypeEntryRecords)
        .u16(counts.vuConfigurationLength);
    return writer.take();
}

void writeName(ByteWriter& writer, std::string_view name)
{
    writer.u8(LATIN_1).text(name, NAME_WIDTH);
}

Bytes identificationFile()
{
    ByteWriter writer;
    writer.u8(identity::ISSUING_NATION).text(identity::CARD_NUMBER, 16);
    writeName(writer, "Kraftfahrt-Bundesamt");
    // The issue date is written twice, then the expiry date, all from the shared identity values.
    writer.u32(identity::CARD_ISSUE_DATE).u32(identity::CARD_ISSUE_DATE).u32(identity::CARD_EXPIRY_DATE);
    writeName(writer, "MUSTERMANN");
    writeName(writer, "ERIKA MARIA");
    writer.u32(0x19800512) // birth date, BCD yyyymmdd
        .text("de", 2);    // preferred language
    return writer.take();
}

Bytes drivingLicenceFile()
{
    ByteWriter writer;
    writeName(writer, "Landratsamt Musterstadt");
    writer.u8(identity::ISSUING_NATION).text("J0100000001", 16);
    return writer.take();
}

Bytes currentUsageFile()
{
    ByteWriter writer;
    writer.u32(dayTime(6, 5, 48));
    writeVehicleRegistration(writer, "M-ZZ 1234");
    return writer.take();
}

Bytes controlActivityFile()
{
    ByteWriter writer;
    writer.u8(0xA0) // card downloaded and printed during the control
        .u32(dayTime(3, 10, 15))
        .u8(CONTROL_CARD)
        .u8(identity::ISSUING_NATION)
        .text("D000000004200101", 16);
    writeVehicleRegistration(writer, "M-ZZ 1234");
    // The period runs from 28 × SECONDS_PER_DAY before dayTime(0, 0, 0) to the time of the
    // control.
    writer.u32(dayTime(0, 0, 0) - 28 * identity::SECONDS_PER_DAY).u32(dayTime(3, 10, 15));
    return writer.take();
}

Bytes specificConditionsFile()
{
    constexpr std::uint8_t OUT_OF_SCOPE_BEGIN = 0x01;
    constexpr std::uint8_t OUT_OF_SCOPE_END = 0x02;
    constexpr std::uint8_t FERRY_CROSSING = 0x03;
    ByteWriter writer;
    writer.u32(dayTime(1, 19, 30)).u8(FERRY_CROSSING);
    writer.u32(dayTime(4, 16, 0)).u8(OUT_OF_SCOPE_BEGIN);
    writer.u32(dayTime(4, 17, 45)).u8(OUT_OF_SCOPE_END);
    // Pads out the fixed record count: (56 − 3) × 5 = 265 zero bytes, 280 bytes in all.
    writer.zeros((SPECIFIC_CONDITION_RECORDS - 3) * 5);
    return writer.take();
}

Bytes lastCardDownloadFile(std::uint32_t time)
{
    ByteWriter writer;
    writer.u32(time);
    return writer.take();
}

} // namespace

std::vector<CardFile> masterFileContents()
{
    return {{0x0002, iccFile()}, {0x0005, icFile()}};
}

std::vector<CardFile> tachographFileContents(const Bytes& cardCertificate, const Bytes& memberStateCertificate)
{
    // One default RecordCounts value sizes both the identification file and every record file, so
    // the two agree.
    const RecordCounts counts;
    return {
        {0x0501, applicationIdentificationFile(counts)},
        {0x0502, eventsFile(counts.eventsPerType, Generation::FIRST)},
        {0x0503, faultsFile(counts.faultsPerType)},
        {0x0504, activitiesFile(counts.activityStructureLength)},
        {0x0505, vehiclesFile(counts.vehicleRecords, Generation::FIRST)},
        {0x0506, placesFile(counts.placeRecords, Generation::FIRST)},
        {0x0507, currentUsageFile()},
        {0x0508, controlActivityFile()},
        {0x050E, lastCardDownloadFile(identity::LAST_CARD_DOWNLOAD)},
        {0x0520, identificationFile()},
        {0x0521, drivingLicenceFile()},
        {0x0522, specificConditionsFile()},
        {0xC100, cardCertificate},
        {0xC108, memberStateCertificate},
    };
}

std::vector<CardFile> tachographG2FileContents(Profile profile, std::vector<CardFile> certificates)
{
    const G2RecordCounts counts;
    std::vector<CardFile> files{
        {0x0501, g2ApplicationIdentificationFile(counts, profile)},
        {0x0502, eventsFile(counts.eventsPerType, Generation::SECOND)},
        {0x0503, faultsFile(counts.faultsPerType)},
        {0x0504, activitiesFile(counts.activityStructureLength)},
        {0x0505, vehiclesFile(counts.vehicleRecords, Generation::SECOND)},
        {0x0506, placesFile(counts.placeRecords, Generation::SECOND)},
        {0x0507, currentUsageFile()},
        {0x0508, controlActivityFile()},
        {0x050E, lastCardDownloadFile(identity::G2_LAST_CARD_DOWNLOAD)},
        {0x0520, identificationFile()},
        {0x0521, drivingLicenceFile()},
        {0x0522, g2SpecificConditionsFile(counts.specificConditionRecords)},
        {0x0523, vehicleUnitsFile(counts.vehicleUnitRecords)},
        {0x0524, gnssAccumulatedDrivingFile(counts.gnssRecords)},
    };
    // Version 2 adds seven files after the common ones. The last is a zero-filled block of
    // vuConfigurationLength bytes, 3072 by default.
    if (profile == Profile::G2_V2) {
        files.insert(files.end(), {
            {0x0525, applicationIdentificationV2File(counts)},
            {0x0526, placeAuthenticationsFile(counts.placeRecords)},
            {0x0527, gnssPlaceAuthenticationsFile(counts.gnssRecords)},
            {0x0528, borderCrossingsFile(counts.borderCrossingRecords)},
            {0x0529, loadUnloadOperationsFile(counts.loadUnloadRecords)},
            {0x0530, loadTypeEntriesFile(counts.loadTypeEntryRecords)},
            {0x0540, Bytes(counts.vuConfigurationLength, 0x00), false},
        });
    }
    // Certificates go last, in the caller's order, after any G2_V2 files; the argument vector is
    // moved from.
    std::ranges::move(certificates, std::back_inserter(files));
    return files;
}

} // namespace simcard

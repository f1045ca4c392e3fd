#include "CardFiles.h"

#include "ByteWriter.h"
#include "CardIdentity.h"
#include "RecordFiles.h"

namespace simcard {
namespace {

constexpr std::uint8_t LATIN_1 = 0x01;
constexpr std::uint8_t DRIVER_CARD = 0x01;
constexpr std::uint8_t CONTROL_CARD = 0x03;
constexpr std::size_t NAME_WIDTH = 35;
constexpr std::size_t SPECIFIC_CONDITION_RECORDS = 56;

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
    writer.u8(DRIVER_CARD)
        .u16(0x0100) // card structure version
        .u8(counts.eventsPerType)
        .u8(counts.faultsPerType)
        .u16(counts.activityStructureLength)
        .u16(counts.vehicleRecords)
        .u8(counts.placeRecords);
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
    writer.zeros((SPECIFIC_CONDITION_RECORDS - 3) * 5);
    return writer.take();
}

Bytes lastCardDownloadFile()
{
    ByteWriter writer;
    writer.u32(identity::LAST_CARD_DOWNLOAD);
    return writer.take();
}

} // namespace

std::vector<CardFile> masterFileContents()
{
    return {{0x0002, iccFile()}, {0x0005, icFile()}};
}

std::vector<CardFile> tachographFileContents(const Bytes& cardCertificate, const Bytes& memberStateCertificate)
{
    const RecordCounts counts;
    return {
        {0x0501, applicationIdentificationFile(counts)},
        {0x0502, eventsFile(counts.eventsPerType)},
        {0x0503, faultsFile(counts.faultsPerType)},
        {0x0504, activitiesFile(counts.activityStructureLength)},
        {0x0505, vehiclesFile(counts.vehicleRecords)},
        {0x0506, placesFile(counts.placeRecords)},
        {0x0507, currentUsageFile()},
        {0x0508, controlActivityFile()},
        {0x050E, lastCardDownloadFile()},
        {0x0520, identificationFile()},
        {0x0521, drivingLicenceFile()},
        {0x0522, specificConditionsFile()},
        {0xC100, cardCertificate},
        {0xC108, memberStateCertificate},
    };
}

} // namespace simcard

// The identification and application identification records, and the certificate fields the download
// relies on, decoded from arbitrary bytes.
#include <algorithm>
#include <string>

#include "AllowedFailure.h"
#include "DriverCardEntryInfo.h"
#include "DriverID.h"
#include "FuzzInput.h"
#include "G2Certificate.h"
#include "G2EntryInfo.h"

namespace {

// An empty name counts as trimmed. Any other name must have no leading or trailing space and no
// run of two spaces.
bool isTrimmed(const std::string& name)
{
    return name.empty()
        || (name.front() != ' ' && name.back() != ' ' && name.find("  ") == std::string::npos);
}

// Only a 143-byte record constructs. Its card number is bytes 1 to 16 verbatim, each name is
// trimmed and at most 35 long, and the filtered number holds only capitals and digits. A failure
// must carry the constructor's message prefix.
void checkDriverID(const fuzzing::Bytes& record)
{
    try {
        const merlocard::DriverID id(record);
        FUZZ_CHECK(record.size() == 143);
        FUZZ_CHECK(id.getCardNum() == std::string(record.begin() + 1, record.begin() + 17));
        FUZZ_CHECK(isTrimmed(id.getSurnames()) && id.getSurnames().size() <= 35);
        FUZZ_CHECK(isTrimmed(id.getPrenames()) && id.getPrenames().size() <= 35);
        for (const char c : id.getFilteredCardNum()) {
            FUZZ_CHECK((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
        }
    } catch (const std::runtime_error& error) {
        FUZZ_CHECK(record.size() != 143);
        FUZZ_CHECK(fuzzing::startsWith(error.what(), "merlocard::DriverID::DriverID(): "));
    }
}

// Sizes come from counts in the record. For example, record[3] = 6 gives 6 × 144 = 864 bytes of
// events, and vehicles take their 16-bit count × 31 + 2. A record shorter than 10 bytes must fail
// through vector::at.
void checkEntryInfo(const fuzzing::Bytes& record)
{
    try {
        const auto info = merlocard::parseDriverCardEntryInfo(record);
        FUZZ_CHECK(record.size() >= 10);
        FUZZ_CHECK(info.eventsSize == record[3] * 144u);
        FUZZ_CHECK(info.faultsSize == record[4] * 48u);
        FUZZ_CHECK(info.activitiesSize == (record[5] * 256u + record[6]) + 4u);
        FUZZ_CHECK(info.vehiclesSize == (record[7] * 256u + record[8]) * 31u + 2u);
        FUZZ_CHECK(info.placesSize == record[9] * 10u + 1u);
    } catch (const std::out_of_range& error) {
        FUZZ_CHECK(record.size() < 10);
        FUZZ_CHECK(fuzzing::startsWith(error.what(), "vector::_M_range_check"));
    }
}

// This needs 17 bytes. Bytes 1 and 2 read big-endian give the version: 01 00 is 0x0100, below
// 0x0101, so version 2 is not announced.
void checkG2EntryInfo(const fuzzing::Bytes& record)
{
    try {
        const auto info = merlocard::parseG2EntryInfo(record);
        FUZZ_CHECK(record.size() >= 17);
        FUZZ_CHECK(info.eventsSize == record[3] * 264u);
        FUZZ_CHECK(info.placesSize == (record[9] * 256u + record[10]) * 21u + 2u);
        FUZZ_CHECK(info.vehicleUnitsSize == (record[15] * 256u + record[16]) * 10u + 2u);
        FUZZ_CHECK(info.announcesVersion2() == (record[1] * 256u + record[2] >= 0x0101));
    } catch (const std::out_of_range&) {
        FUZZ_CHECK(record.size() < 17);
    }
}

void checkCertificate(const fuzzing::Bytes& bytes)
{
    // A length is decoded only from at least five bytes starting with 7F 21, and it must lie
    // between 3 and 0xFFFF + 5.
    if (const auto length = merlocard::certificate::lengthFromHeader(bytes)) {
        FUZZ_CHECK(bytes.size() >= 5 && bytes[0] == 0x7F && bytes[1] == 0x21);
        FUZZ_CHECK(*length >= 3 && *length <= 0xFFFF + 5);
    }
    try {
        // The signature size must be one of the four plain lengths; otherwise the error carries
        // the function's decoding prefix.
        const std::size_t size = merlocard::certificate::signatureSizeOfCertifiedKey(bytes);
        FUZZ_CHECK(size == 64 || size == 96 || size == 128 || size == 132);
    } catch (const std::runtime_error& error) {
        FUZZ_CHECK(std::string(error.what()).starts_with(
            "merlocard::certificate::signatureSizeOfCertifiedKey(): Cannot decode the card's signing certificate: "));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzzing::Bytes record(data, data + size);
    checkDriverID(record);
    checkEntryInfo(record);
    checkG2EntryInfo(record);
    checkCertificate(record);
    // The input is padded with spaces or cut to 143 bytes, so arbitrary input also reaches the
    // path where DriverID constructs successfully.
    if (size > 0) {
        fuzzing::Bytes identification(143, ' ');
        std::copy_n(data, std::min<std::size_t>(size, 143), identification.begin());
        checkDriverID(identification);
    }
    return 0;
}

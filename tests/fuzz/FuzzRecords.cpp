// The identification and application identification records decoded from arbitrary bytes.
#include <algorithm>
#include <string>

#include "AllowedFailure.h"
#include "DriverCardEntryInfo.h"
#include "DriverID.h"
#include "FuzzInput.h"

namespace {

bool isTrimmed(const std::string& name)
{
    return name.empty()
        || (name.front() != ' ' && name.back() != ' ' && name.find("  ") == std::string::npos);
}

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzzing::Bytes record(data, data + size);
    checkDriverID(record);
    checkEntryInfo(record);
    if (size > 0) {
        fuzzing::Bytes identification(143, ' ');
        std::copy_n(data, std::min<std::size_t>(size, 143), identification.begin());
        checkDriverID(identification);
    }
    return 0;
}

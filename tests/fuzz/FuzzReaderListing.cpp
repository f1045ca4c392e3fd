// The service's reader names, counts, states, ATR lengths and results come from the fuzz input.
#include <algorithm>
#include <iterator>
#include <string>

#include "AllowedFailure.h"
#include "FuzzInput.h"
#include "PcscDouble.h"
#include "listReaders.h"

namespace {

using fuzzing::FuzzInput;

// Every scripted failure is drawn from these eight results, chosen by a fuzz byte modulo the table
// size.
const LONG RESULTS[] = {SCARD_S_SUCCESS,          SCARD_E_NO_READERS_AVAILABLE, SCARD_E_READER_UNAVAILABLE,
                        SCARD_E_NO_SERVICE,       SCARD_E_INSUFFICIENT_BUFFER,  SCARD_E_TIMEOUT,
                        SCARD_E_SERVICE_STOPPED, SCARD_E_UNKNOWN_READER};

LONG resultFrom(FuzzInput& input)
{
    return RESULTS[input.byte() % std::size(RESULTS)];
}

// Splits the multi-string at NUL bytes and stops at an empty name or at the end. For example,
// "A\0B\0\0C" gives A and B, and "C" is never reached. A last name with no terminator still
// counts.
std::vector<std::string> namesIn(const std::string& multiString)
{
    std::vector<std::string> names;
    std::size_t position = 0;
    while (position < multiString.size() && multiString[position] != '\0') {
        // find returns npos when there is no NUL; min turns that into the string's end.
        const std::size_t end = std::min(multiString.find('\0', position), multiString.size());
        names.push_back(multiString.substr(position, end - position));
        position = end + 1;
    }
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    pcsc_double::reset();
    auto& script = pcsc_double::script();
    // Each flag bit turns on one fault: a failed context, a zero handle, queued listing results,
    // or a failed status query.
    const std::uint8_t flags = input.byte();
    if (flags & 0x01) {
        script.establishResult = resultFrom(input);
    }
    if (flags & 0x02) {
        script.contextHandle = 0;
    }
    if (flags & 0x04) {
        script.nextResults["SCardListReaders"] = {resultFrom(input), resultFrom(input)};
    }
    if (flags & 0x08) {
        script.nextResults["SCardGetStatusChange"] = {resultFrom(input)};
    }
    const auto multiString = input.block(200);
    script.readerMultiString = std::string(multiString.begin(), multiString.end());
    // The names are parsed from the same string the double reports, so the listing can be compared
    // against them.
    const auto names = namesIn(*script.readerMultiString);
    for (const auto& name : names) {
        // Each reader gets a fuzzed state word and an ATR of up to 40 bytes. In one case out of
        // four it also reports an ATR length that may not match.
        pcsc_double::ReaderState reader(name, input.u32(), input.block(40));
        if (input.byte() % 4 == 0) {
            reader.reportedAtrLength = input.u32();
        }
        script.readers.push_back(reader);
    }

    std::vector<zizu_rav::Reader> readers;
    if (!fuzzing::succeeds([&] { readers = zizu_rav::listReaders(); })) {
        return 0;
    }
    // Listed readers must form a prefix of the names in order, share one context, keep their ATR
    // within MAX_ATR_SIZE even when a larger length is reported, and have a status string without
    // spaces.
    FUZZ_CHECK(readers.size() <= names.size());
    for (std::size_t i = 0; i < readers.size(); ++i) {
        FUZZ_CHECK(readers[i].name == names[i]);
        FUZZ_CHECK(readers[i].cardAtr.size() <= MAX_ATR_SIZE);
        FUZZ_CHECK(readers[i].ctx == readers[0].ctx);
        FUZZ_CHECK(readers[i].statusString().find(' ') == std::string::npos);
    }
    return 0;
}

#include "listReaders.h"

#include <algorithm>
#include <memory>
#include <string>

#include <winscard.h>

#include "Error.h"

namespace zizu_rav {
namespace {

// A reader plugged in between asking for the size of the list and filling it outgrows the buffer; a station that
// runs for months meets that, but not many times in a row.
constexpr int LISTING_ATTEMPTS = 5;

std::string updateReaderNamesBuffer(const Context& context)
{
    for (int attempt = 1;; ++attempt) {
        DWORD length = 0;
        SCARD_CALL_AS("updateReaderNamesBuffer", SCardListReaders, context.contextHandle, nullptr, nullptr, &length);
        std::string buffer(length, '\0');
        DWORD filled = static_cast<DWORD>(buffer.size());
        const LONG result = SCardListReaders(context.contextHandle, nullptr, buffer.data(), &filled);
        if (result != SCARD_E_INSUFFICIENT_BUFFER || attempt == LISTING_ATTEMPTS) {
            SCARD_CHECK_AS("updateReaderNamesBuffer", SCardListReaders, result);
            return buffer;
        }
    }
}

// Names of a multi-string; a name left unterminated at the end of the buffer is still taken whole.
std::vector<std::string> splitMultiString(const std::string& buffer)
{
    std::vector<std::string> names;
    std::size_t position = 0;
    while (position < buffer.size() && buffer[position] != '\0') {
        const std::size_t end = std::min(buffer.find('\0', position), buffer.size());
        names.push_back(buffer.substr(position, end - position));
        position = end + 1;
    }
    return names;
}

std::vector<SCARD_READERSTATE> getReaderStates(const Context& context, const std::vector<std::string>& names)
{
    std::vector<SCARD_READERSTATE> states(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        states[i].szReader = names[i].c_str();
        states[i].pvUserData = nullptr;
        states[i].dwCurrentState = SCARD_STATE_UNAWARE;
    }
    SCARD_CALL_AS("getReaderStates", SCardGetStatusChange, context.contextHandle, 0, states.data(),
                  static_cast<DWORD>(states.size()));
    return states;
}

std::vector<std::uint8_t> atrOf(const SCARD_READERSTATE& state)
{
    // Never trust the reported length beyond the record's own ATR field.
    const std::size_t length = std::min<std::size_t>(state.cbAtr, sizeof state.rgbAtr);
    return {state.rgbAtr, state.rgbAtr + length};
}

std::vector<Reader> readersOf(const std::shared_ptr<Context>& context)
{
    const std::vector<std::string> names = splitMultiString(updateReaderNamesBuffer(*context));
    if (names.empty()) {
        return {};
    }
    const auto states = getReaderStates(*context, names);
    std::vector<Reader> readers;
    for (std::size_t i = 0; i < names.size(); ++i) {
        readers.emplace_back(context, names[i], atrOf(states[i]), flagSetFromReaderState(states[i].dwEventState));
    }
    return readers;
}

} // namespace

std::vector<Reader> listReaders()
{
    const auto context = std::make_shared<Context>();
    try {
        return readersOf(context);
    } catch (const ScardNoReadersError&) {
        return {};
    }
}

} // namespace zizu_rav

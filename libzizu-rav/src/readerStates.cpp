#include "readerStates.h"

#include <algorithm>

#include <winscard.h>

#include "Error.h"

namespace zizu_rav {
namespace {

std::vector<std::uint8_t> atrOf(const SCARD_READERSTATE& state)
{
    // Never trust the reported length beyond the record's own ATR field.
    const std::size_t length = std::min<std::size_t>(state.cbAtr, sizeof state.rgbAtr);
    return {state.rgbAtr, state.rgbAtr + length};
}

} // namespace

std::vector<Reader> getReaderStates(const std::shared_ptr<Context>& context, const std::vector<std::string>& names)
{
    std::vector<SCARD_READERSTATE> states(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        states[i].szReader = names[i].c_str();
        states[i].pvUserData = nullptr;
        states[i].dwCurrentState = SCARD_STATE_UNAWARE;
    }
    SCARD_CALL_AS("getReaderStates", SCardGetStatusChange, context->contextHandle, 0, states.data(),
                  static_cast<DWORD>(states.size()));
    std::vector<Reader> readers;
    for (std::size_t i = 0; i < names.size(); ++i) {
        readers.emplace_back(context, names[i], atrOf(states[i]), flagSetFromReaderState(states[i].dwEventState));
    }
    return readers;
}

} // namespace zizu_rav

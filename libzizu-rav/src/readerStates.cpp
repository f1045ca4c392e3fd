/*
 * Asks the PC/SC service for reader states through SCardGetStatusChange and converts the answers.
 * recordsFor builds one SCARD_READERSTATE per name that points into the caller's strings, so each
 * function keeps its names vector alive across the call. getReaderStates marks every reader
 * unaware and passes a zero timeout, so the service answers at once. waitForStatusChange passes
 * the last known states and blocks until one differs or the timeout ends. Results come back in
 * input order.
 */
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

// The records point into `names`, which must outlive them.
std::vector<SCARD_READERSTATE> recordsFor(const std::vector<std::string>& names,
                                          const std::vector<std::uint32_t>& currentStates)
{
    // The vector is value-initialised, so every field not set below starts at zero.
    std::vector<SCARD_READERSTATE> states(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        states[i].szReader = names[i].c_str();
        states[i].pvUserData = nullptr;
        // currentStates must hold at least names.size() entries.
        states[i].dwCurrentState = currentStates[i];
    }
    return states;
}

} // namespace

std::vector<Reader> getReaderStates(const std::shared_ptr<Context>& context, const std::vector<std::string>& names)
{
    auto states = recordsFor(names, std::vector<std::uint32_t>(names.size(), SCARD_STATE_UNAWARE));
    SCARD_CALL_AS("getReaderStates", SCardGetStatusChange, context->contextHandle, 0, states.data(),
                  static_cast<DWORD>(states.size()));
    std::vector<Reader> readers;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Each Reader keeps a share of the context.
        readers.emplace_back(context, names[i], atrOf(states[i]), flagSetFromReaderState(states[i].dwEventState));
    }
    return readers;
}

std::optional<std::vector<ReaderState>> waitForStatusChange(const Context& context,
                                                            const std::vector<ReaderState>& known,
                                                            std::chrono::milliseconds timeout)
{
    std::vector<std::string> names;
    std::vector<std::uint32_t> currentStates;
    for (const auto& reader : known) {
        names.push_back(reader.name);
        // The change flag describes the last answer, not the state itself.
        currentStates.push_back(reader.eventState & ~static_cast<std::uint32_t>(SCARD_STATE_CHANGED));
    }
    auto states = recordsFor(names, currentStates);
    const LONG result = SCardGetStatusChange(context.contextHandle, static_cast<DWORD>(timeout.count()),
                                             states.data(), static_cast<DWORD>(states.size()));
    // Running out of time is not an error; any other failure throws from the check below.
    if (result == SCARD_E_TIMEOUT) {
        return std::nullopt;
    }
    SCARD_CHECK_AS("waitForStatusChange", SCardGetStatusChange, result);
    std::vector<ReaderState> changed;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The new eventState, change flag included, becomes the known state for the next call.
        changed.emplace_back(names[i], static_cast<std::uint32_t>(states[i].dwEventState), atrOf(states[i]));
    }
    return changed;
}

} // namespace zizu_rav

#include "waitForCard.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <winscard.h>

#include "Error.h"

namespace zizu_rav_merlo {
namespace {

constexpr std::chrono::milliseconds POLL_INTERVAL{100};

// The listed Reader is a snapshot; only the service knows whether a card has arrived since.
SCARD_READERSTATE currentState(const zizu_rav::Reader& reader)
{
    SCARD_READERSTATE state{};
    state.szReader = reader.name.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    SCARD_CALL_AS("currentState", SCardGetStatusChange, reader.ctx->contextHandle, 0, &state, 1);
    return state;
}

} // namespace

std::unique_ptr<zizu_rav::SmartCard> waitForCard(const zizu_rav::Reader& reader)
{
    if (!reader.ctx) {
        throw std::invalid_argument("waitForCard needs a reader listed under a PC/SC context: " + reader.name);
    }
    for (;;) {
        const SCARD_READERSTATE state = currentState(reader);
        if ((state.dwEventState & SCARD_STATE_PRESENT) != 0) {
            const std::size_t atrLength = std::min<std::size_t>(state.cbAtr, sizeof state.rgbAtr);
            const std::vector<std::uint8_t> atr(state.rgbAtr, state.rgbAtr + atrLength);
            return std::make_unique<zizu_rav::SmartCard>(reader.ctx, reader.name, atr);
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

} // namespace zizu_rav_merlo

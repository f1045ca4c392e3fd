#include "waitForCard.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "readerStates.h"

namespace zizu_rav_merlo {
namespace {

constexpr std::chrono::milliseconds POLL_INTERVAL{100};

} // namespace

std::unique_ptr<zizu_rav::SmartCard> waitForCard(const zizu_rav::Reader& reader)
{
    if (!reader.ctx) {
        throw std::invalid_argument("waitForCard needs a reader listed under a PC/SC context: " + reader.name);
    }
    for (;;) {
        // The listed Reader is a snapshot; only the service knows whether a card has arrived since.
        const zizu_rav::Reader now = zizu_rav::getReaderStates(reader.ctx, {reader.name}).front();
        if (now.status.test(zizu_rav::Reader::Status::PRESENT)) {
            return std::make_unique<zizu_rav::SmartCard>(reader.ctx, reader.name, now.cardAtr);
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

} // namespace zizu_rav_merlo

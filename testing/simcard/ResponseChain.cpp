/*
 * Holds a command's response data back and hands it out in pieces through GET RESPONSE. defer
 * swaps the data for a 61 xx status, and getResponse slices off up to Le bytes on each call and
 * announces what remains. A wrong class, nonzero parameters, a missing Le or command data drop the
 * waiting data.
 */
#include "ResponseChain.h"

#include <algorithm>

namespace simcard {
namespace {

Response moreData(std::size_t waiting)
{
    // SW2 carries only the low byte of the waiting count, so 300 bytes waiting (0x12C) announce 61
    // 2C.
    return {{}, static_cast<std::uint16_t>(sw::MORE_DATA << 8 | (waiting & 0xFF))};
}

} // namespace

Response ResponseChain::defer(Response response)
{
    if (response.data.empty()) {
        return response;
    }
    pending = std::move(response.data);
    return moreData(pending.size());
}

Response ResponseChain::getResponse(const Command& command)
{
    if (command.cla != 0x00) {
        drop();
        return {{}, sw::CLA_NOT_SUPPORTED};
    }
    if (command.p1 != 0 || command.p2 != 0) {
        drop();
        return {{}, sw::INCORRECT_P1_P2};
    }
    if (pending.empty()) {
        return {{}, sw::CONDITIONS_NOT_SATISFIED};
    }
    if (!command.le || !command.data.empty()) {
        drop();
        return {{}, sw::WRONG_LENGTH};
    }
    // With Le 0x10 and 40 bytes waiting, 16 bytes go out with 61 18 for the 24 left; the last part
    // ends with sw::OK.
    const auto count = static_cast<std::ptrdiff_t>(std::min(*command.le, pending.size()));
    Response part{Bytes(pending.begin(), pending.begin() + count), sw::OK};
    pending.erase(pending.begin(), pending.begin() + count);
    if (!pending.empty()) {
        part.sw = moreData(pending.size()).sw;
    }
    return part;
}

} // namespace simcard

/*
 * Turns a reader's PC/SC state bits into a flag_set of Reader::Status and turns that set into
 * text. flagSetFromReaderState maps the service's event-state word one bit at a time, and
 * statusString walks the resulting set in enumerator order.
 */
#include "Reader.h"

#include <array>
#include <utility>

#include <winscard.h>

namespace zizu_rav {
namespace {

using Status = Reader::Status;

// Indexed by each Status enumerator's position, so the order here must match the enum exactly.
constexpr std::array<const char*, flag_set<Status>::SIZE> STATUS_NAMES{
    "UNAWARE", "PCSC_IGNORE", "CHANGED",   "UNKNOWN", "UNAVAILABLE", "EMPTY",
    "PRESENT", "ATRMATCH",    "EXCLUSIVE", "INUSE",   "MUTE",        "UNPOWERED",
};

} // namespace

Reader::Reader(std::shared_ptr<Context> ctx, std::string name, std::vector<std::uint8_t> cardAtr,
               flag_set<Status> status)
    : name(std::move(name)), cardAtr(std::move(cardAtr)), status(status), ctx(std::move(ctx))
{
}

std::string Reader::statusString() const
{
    std::string text;
    for (std::size_t position = 0; position < STATUS_NAMES.size(); ++position) {
        if (status.test(static_cast<Status>(position))) {
            // A comma goes only between names: a set holding EMPTY and UNPOWERED gives
            // "EMPTY,UNPOWERED", and an empty set gives "".
            text += text.empty() ? "" : ",";
            text += STATUS_NAMES[position];
        }
    }
    return text;
}

flag_set<Reader::Status> flagSetFromReaderState(unsigned long eventState)
{
    static const std::array<std::pair<unsigned long, Status>, 11> READER_STATUS_MAP{{
        {SCARD_STATE_IGNORE, Status::PCSC_IGNORE},
        {SCARD_STATE_CHANGED, Status::CHANGED},
        {SCARD_STATE_UNKNOWN, Status::UNKNOWN},
        {SCARD_STATE_UNAVAILABLE, Status::UNAVAILABLE},
        {SCARD_STATE_EMPTY, Status::EMPTY},
        {SCARD_STATE_PRESENT, Status::PRESENT},
        {SCARD_STATE_ATRMATCH, Status::ATRMATCH},
        {SCARD_STATE_EXCLUSIVE, Status::EXCLUSIVE},
        {SCARD_STATE_INUSE, Status::INUSE},
        {SCARD_STATE_MUTE, Status::MUTE},
        {SCARD_STATE_UNPOWERED, Status::UNPOWERED},
    }};

    flag_set<Status> flags;
    // The unaware state has no bit of its own, so a zero word is reported as UNAWARE alone.
    if (eventState == 0) {
        return flags.set(Status::UNAWARE);
    }
    // Every matching bit adds its flag, and bits with no entry in the table are dropped.
    for (const auto& [bit, status] : READER_STATUS_MAP) {
        if ((eventState & bit) != 0) {
            flags.set(status);
        }
    }
    return flags;
}

} // namespace zizu_rav

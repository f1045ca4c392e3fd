#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Reader.h"

namespace zizu_rav {

// The pseudo reader whose state changes whenever a reader is added or removed.
inline const std::string READER_LIST_NOTIFICATION = "\\\\?PnP?\\Notification";

// What the service last said of one reader: the state to wait for a change from.
struct ReaderState {
    explicit ReaderState(std::string name, std::uint32_t eventState = 0, std::vector<std::uint8_t> atr = {})
        : name(std::move(name)), eventState(eventState), atr(std::move(atr))
    {
    }

    std::string name;
    // The platform's state bits; the upper 16 carry the service's count of card insertions and removals (of
    // readers, for the notification reader). 0: nothing known yet, so any state is news.
    std::uint32_t eventState = 0;
    std::vector<std::uint8_t> atr;

    bool has(Reader::Status status) const { return flagSetFromReaderState(eventState).test(status); }
    std::uint16_t eventCount() const { return static_cast<std::uint16_t>(eventState >> 16); }
};

// The state of each named reader as the service sees it now, in the order given, without waiting for a change.
std::vector<Reader> getReaderStates(const std::shared_ptr<Context>& context, const std::vector<std::string>& names);

// SCardGetStatusChange: waits until the service sees any of the readers in another state than `known` says, for
// at most `timeout`. Returns every reader's new state in the same order, or nothing when the time ran out.
// Context::cancel() from another thread ends the wait with ScardCancelledError; a service that goes away
// during the wait gives ScardServiceCommunicationError, one that is gone ScardServiceNotRunningError.
std::optional<std::vector<ReaderState>> waitForStatusChange(const Context& context,
                                                            const std::vector<ReaderState>& known,
                                                            std::chrono::milliseconds timeout);

} // namespace zizu_rav

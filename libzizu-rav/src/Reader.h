/*
 * Declares Reader, a snapshot of one reader's name, card ATR and status flags that holds the
 * shared context it was read under, plus the conversion from PC/SC event-state bits to those
 * flags.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Context.h"
#include "flag_set.h"

namespace zizu_rav {

// A snapshot of one reader as the service reported it at listing time.
struct Reader {
    enum class Status : std::uint32_t {
        UNAWARE,
        PCSC_IGNORE,
        CHANGED,
        UNKNOWN,
        UNAVAILABLE,
        EMPTY,
        PRESENT,
        ATRMATCH,
        EXCLUSIVE,
        INUSE,
        MUTE,
        UNPOWERED,
        // Sentinel: flag_set sizes its bitset from it, so a new status goes above it and also into
        // STATUS_NAMES.
        _
    };

    Reader(std::shared_ptr<Context> ctx, std::string name, std::vector<std::uint8_t> cardAtr,
           flag_set<Status> status);

    std::string statusString() const;

    std::string name;
    std::vector<std::uint8_t> cardAtr;
    flag_set<Status> status;
    std::shared_ptr<Context> ctx;
};

flag_set<Reader::Status> flagSetFromReaderState(unsigned long eventState);

} // namespace zizu_rav

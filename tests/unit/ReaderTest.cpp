/*
 * Checks how raw PC/SC event-state words become a reader's status flag set and its comma-separated
 * text, built through a throwaway Reader with no context.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Reader.h"

namespace {

using zizu_rav::flagSetFromReaderState;
using zizu_rav::Reader;

std::string statusTextOf(unsigned long eventState)
{
    return Reader(nullptr, "r", {}, flagSetFromReaderState(eventState)).statusString();
}

TEST(ReaderStatus, EventStatesAndTheirText)
{
    // Names come out in ascending bit order, so 0x0122 (bits 1, 5 and 8) reads
    // CHANGED,PRESENT,INUSE; bits from 0x0800 up give no name.
    const std::vector<std::pair<unsigned long, std::string>> cases{
        {0x0000, "UNAWARE"},
        {0x0001, "PCSC_IGNORE"},
        {0x0122, "CHANGED,PRESENT,INUSE"},
        {0x0010, "EMPTY"},
        {0x07FF, "PCSC_IGNORE,CHANGED,UNKNOWN,UNAVAILABLE,EMPTY,PRESENT,ATRMATCH,EXCLUSIVE,INUSE,MUTE,UNPOWERED"},
        {0x0800, ""},
        {0x30000, ""},              // a change counter in the upper half alone
        {0x20022, "CHANGED,PRESENT"}, // ...is ignored beside real flags
    };
    for (const auto& [state, text] : cases) {
        EXPECT_EQ(statusTextOf(state), text) << std::hex << state;
    }
}

TEST(ReaderStatus, ZeroStateIsExactlyUnaware)
{
    // UNAWARE has no bit of its own: a zero word maps to a set holding exactly that flag.
    const auto flags = flagSetFromReaderState(0);
    EXPECT_TRUE(flags.test(Reader::Status::UNAWARE));
    EXPECT_EQ(flags, flag_set<Reader::Status>{}.set(Reader::Status::UNAWARE));
}

TEST(FlagSet, RefusesPositionsFromTheSentinelOn)
{
    flag_set<Reader::Status> flags;
    EXPECT_THROW(flags.set(Reader::Status::_), std::out_of_range);
    EXPECT_TRUE(flags.empty());
}

} // namespace

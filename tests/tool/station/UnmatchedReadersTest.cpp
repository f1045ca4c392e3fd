/*
 * Checks UnmatchedReaders, which turns the readers present into a line only when that set changes
 * and no reader matches the configured names. With no names configured, it only reports that no
 * reader is attached. Reader names are listed sorted and quoted, with control characters replaced.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "station/UnmatchedReaders.h"

namespace {

TEST(UnmatchedReaders, SaysSoOncePerChangeOfTheReadersPresent)
{
    UnmatchedReaders filter({"cyberJack"});

    EXPECT_EQ(filter.lineFor({"Yubikey 00 00", "Omnikey 00 00"}, "UTF-8"),
              "no reader matches \"cyberJack\"; readers present: \"Omnikey 00 00\", \"Yubikey 00 00\"");
    // The same readers in another order count as no change, so nothing is said.
    EXPECT_EQ(filter.lineFor({"Omnikey 00 00", "Yubikey 00 00"}, "UTF-8"), std::nullopt);
    EXPECT_EQ(filter.lineFor({"Omnikey 00 00"}, "UTF-8"),
              "no reader matches \"cyberJack\"; readers present: \"Omnikey 00 00\"");
    EXPECT_EQ(filter.lineFor({}, "UTF-8"), "no reader matches \"cyberJack\"; readers present: none");
    EXPECT_EQ(filter.lineFor({"REINER SCT cyberJack 00 00"}, "UTF-8"), std::nullopt);
    // After a matching reader was present, the same unmatched set as before is a change again and
    // is reported again.
    EXPECT_EQ(filter.lineFor({"Omnikey 00 00"}, "UTF-8"),
              "no reader matches \"cyberJack\"; readers present: \"Omnikey 00 00\"");
}

TEST(UnmatchedReaders, WithoutNamesSaysWhenNoReaderIsAttached)
{
    // With no names every reader is watched, so only an empty list gets a line.
    UnmatchedReaders filter({});

    EXPECT_EQ(filter.lineFor({}, "UTF-8"), "no reader is attached; plug one in and the station takes it up");
    EXPECT_EQ(filter.lineFor({"Omnikey 00 00"}, "UTF-8"), std::nullopt);
    EXPECT_TRUE(filter.watches("anything"));
}

TEST(UnmatchedReaders, ShowsReaderNamesWithTheirControlCharactersReplaced)
{
    UnmatchedReaders filter({"cyberJack", "Door"});

    // The escape byte 0x1B becomes "?", so a reader name cannot send terminal controls into the
    // log.
    EXPECT_EQ(filter.lineFor({"Evil\x1B[2J 00 00"}, "UTF-8"),
              "no reader matches \"cyberJack\", \"Door\"; readers present: \"Evil?[2J 00 00\"");
}

} // namespace

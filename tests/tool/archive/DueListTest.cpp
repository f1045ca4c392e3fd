/*
 * Tests dueList, which turns archived downloads into one entry per driver with a due date for the
 * next download, plus the cards superseded by a renewed card. Helpers build each download from a
 * synthetic card identification record with the state, card number, issue date and surname at
 * fixed offsets, dated whole days plus two hours before NOW. The expected numbers follow from the
 * newest verified download and the due days: days left are the due days minus that download's age
 * in days, and drivers are listed most overdue first.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "archive/DueList.h"

namespace {

using namespace std::chrono;
using testing::ElementsAre;

// 2026-12-13 10:30:00 UTC
const sys_seconds NOW = sys_days{year{2026} / 12 / 13} + hours{10} + minutes{30};
const sys_seconds ISSUED_2021 = sys_days{year{2021} / 6 / 1};
const sys_seconds ISSUED_2026 = sys_days{year{2026} / 10 / 1};

std::vector<std::uint8_t> identification(std::uint8_t state, const std::string& cardNumber, sys_seconds issued,
                                         const std::string& surname)
{
    // 143 bytes padded with spaces; the issue time is stored as four big-endian bytes from offset
    // 53, the surname from offset 66.
    std::vector<std::uint8_t> record(143, ' ');
    record[0] = state;
    std::copy(cardNumber.begin(), cardNumber.end(), record.begin() + 1);
    const auto issue = static_cast<std::uint32_t>(issued.time_since_epoch().count());
    for (std::size_t i = 0; i < 4; ++i) {
        record[53 + i] = static_cast<std::uint8_t>(issue >> (24 - 8 * i));
    }
    record[65] = 1;
    std::copy(surname.begin(), surname.end(), record.begin() + 66);
    record[101] = 1;
    return record;
}

ArchiveDownload download(const std::string& surname, const std::string& cardNumber, int daysAgo, bool verified,
                         sys_seconds issued = ISSUED_2021, std::uint8_t state = 0x0D)
{
    // The file name only makes each download distinct; since NOW is 10:30, the two extra hours
    // keep the time on the calendar day daysAgo back, so FRESH at 3 days is 2026-12-10 08:30.
    return {surname + std::to_string(daysAgo) + ".ddd",
            merlocard::DriverID(identification(state, cardNumber, issued, surname)), NOW - days{daysAgo} - hours{2},
            verified};
}

// Joins surname and card number so one check covers both the order and which card each entry is.
std::vector<std::string> surnamesOf(const DueList& list)
{
    std::vector<std::string> names;
    for (const auto& driver : list.drivers) {
        names.push_back(driver.driver.getSurnames() + " " + driver.driver.getCardNum());
    }
    return names;
}

// The surname must be in the list, because the result of find_if is dereferenced unchecked.
const DriverDue& dueOf(const DueList& list, const std::string& surname)
{
    return *std::ranges::find_if(list.drivers, [&](const DriverDue& d) { return d.driver.getSurnames() == surname; });
}

TEST(DueList, CountsFromTheNewestVerifiedDownloadAndListsOverdueDriversFirst)
{
    const std::vector<ArchiveDownload> archive{
        download("FRESH", "D000000000000101", 30, true),    download("FRESH", "D000000000000101", 3, true),
        download("SOON", "D000000000000201", 25, true),     download("LATE", "D000000000000301", 40, true),
        download("LATER", "D000000000000401", 70, true),    download("LATER", "D000000000000401", 45, false),
    };
    // With 28 due days the days left are 28 minus the newest verified age: FRESH 28-3=25, SOON
    // 28-25=3, LATE 28-40=-12, LATER 28-70=-42, so LATER comes first.
    const DueList list = dueList(archive, NOW, 28, std::nullopt);
    EXPECT_THAT(surnamesOf(list), ElementsAre("LATER D000000000000401", "LATE D000000000000301",
                                              "SOON D000000000000201", "FRESH D000000000000101"));
    EXPECT_EQ(dueOf(list, "FRESH").daysLeft, 25);
    EXPECT_FALSE(dueOf(list, "FRESH").overdue);
    EXPECT_EQ(dueOf(list, "SOON").daysLeft, 3);
    EXPECT_FALSE(dueOf(list, "SOON").overdue);
    EXPECT_EQ(dueOf(list, "LATE").daysLeft, -12);
    // LATE: 40 days back from 2026-12-13 is 2026-11-03, and 28 days on is 2026-12-01.
    EXPECT_EQ(dueOf(list, "LATE").due, sys_days{year{2026} / 12 / 1});
    EXPECT_TRUE(dueOf(list, "LATE").overdue);
    // The newer unverified download is shown; the due date counts from the verified one.
    const DriverDue& later = dueOf(list, "LATER");
    EXPECT_FALSE(later.newestVerified);
    EXPECT_EQ(later.newestDownload, NOW - days{45} - hours{2});
    EXPECT_EQ(later.lastVerified, NOW - days{70} - hours{2});
    EXPECT_EQ(later.daysLeft, -42);
    EXPECT_TRUE(list.superseded.empty());
}

TEST(DueList, WithinNDaysCountsTheDriversDueThenAsOverdue)
{
    const std::vector<ArchiveDownload> archive{download("SOON", "D000000000000201", 21, true),
                                               download("LATER", "D000000000000301", 20, true)};
    // The fourth argument counts a driver as overdue when at most that many days are left: SOON
    // has 28-21=7.
    const DueList list = dueList(archive, NOW, 28, 7);
    EXPECT_TRUE(dueOf(list, "SOON").overdue);   // due in 7 days
    EXPECT_FALSE(dueOf(list, "LATER").overdue); // due in 8 days
}

TEST(DueList, DueDaysMoveTheDueDate)
{
    // Due days 7 with a download 10 days old give 7-10=-3.
    const DueList list = dueList({download("SOON", "D000000000000201", 10, true)}, NOW, 7, std::nullopt);
    EXPECT_EQ(dueOf(list, "SOON").daysLeft, -3);
    EXPECT_TRUE(dueOf(list, "SOON").overdue);
}

TEST(DueList, ADriverWithoutAnyVerifiedDownloadIsOverdueAndListedFirst)
{
    const std::vector<ArchiveDownload> archive{download("LATE", "D000000000000301", 40, true),
                                               download("NEVER", "D000000000000501", 1, false)};
    const DueList list = dueList(archive, NOW, 28, std::nullopt);
    // NEVER has only an unverified download, so it has no due date and comes before LATE's -12.
    EXPECT_THAT(surnamesOf(list), ElementsAre("NEVER D000000000000501", "LATE D000000000000301"));
    EXPECT_TRUE(dueOf(list, "NEVER").overdue);
    EXPECT_EQ(dueOf(list, "NEVER").due, std::nullopt);
}

TEST(DueList, ARenewedCardSupersedesTheOldOneWhichNeverCountsAsOverdue)
{
    const std::vector<ArchiveDownload> archive{
        download("RENEWED", "D000000000000601", 90, true, ISSUED_2021),
        download("RENEWED", "D000000000000602", 5, true, ISSUED_2026),
        // Same identification, another issuing state: another driver.
        download("ABROAD", "D000000000000601", 60, true, ISSUED_2021, 0x11),
    };
    // ABROAD, verified 60 days ago, has 28-60=-32 days left and comes first; RENEWED has 28-5=23,
    // and its old card is left out of drivers and listed once in superseded with the newer card's
    // number.
    const DueList list = dueList(archive, NOW, 28, std::nullopt);
    EXPECT_THAT(surnamesOf(list), ElementsAre("ABROAD D000000000000601", "RENEWED D000000000000602"));
    EXPECT_FALSE(dueOf(list, "RENEWED").overdue);
    ASSERT_EQ(list.superseded.size(), 1u);
    EXPECT_EQ(list.superseded[0].driver.getCardNum(), "D000000000000601");
    EXPECT_EQ(list.superseded[0].newerCardNumber, "D000000000000602");
}

} // namespace

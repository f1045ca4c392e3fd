/*
 * Checks the wording helpers for the depot: card expiry relative to a fixed moment, the previous
 * download, the next due date, the period covered and the summary of trust roots. Every check uses
 * the fixed NOW or fixed dates, so the results never depend on the clock.
 */
#include <chrono>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "text/DepotText.h"

namespace {

using namespace std::chrono;

// 2026-12-13 10:30:00 UTC
const sys_seconds NOW = sys_days{year{2026} / 12 / 13} + hours{10} + minutes{30};

// The last second of the given day.
sys_seconds endOfDay(year_month_day day)
{
    return sys_days{day} + hours{23} + minutes{59} + seconds{59};
}

struct ExpiryCase {
    std::string name;
    sys_seconds expiry;
    std::string expected;
};

void PrintTo(const ExpiryCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExpiryText : public testing::TestWithParam<ExpiryCase> {};

TEST_P(ExpiryText, SaysTheDaysOnlyWhenTheyMatter)
{
    EXPECT_EQ(expiryText(GetParam().expiry, NOW), GetParam().expected);
}

// Dec 13 to Jan 13 is 31 days, so the days are left out; 30 days or fewer are shown. Later than
// 10:30 on the same day counts as "expires today" and earlier as "expired today". May 31 to Dec 13
// is 30+31+31+30+31+30+13 = 196 days.
INSTANTIATE_TEST_SUITE_P(
    Cards, ExpiryText,
    testing::Values(ExpiryCase{"FarAhead", endOfDay(year{2031} / 6 / 30), "card expires 2031-06-30"},
                    ExpiryCase{"ThirtyOneDays", endOfDay(year{2027} / 1 / 13), "card expires 2027-01-13"},
                    ExpiryCase{"ThirtyDays", endOfDay(year{2027} / 1 / 12), "card expires 2027-01-12, in 30 days"},
                    ExpiryCase{"Tomorrow", endOfDay(year{2026} / 12 / 14), "card expires 2026-12-14, in 1 day"},
                    ExpiryCase{"LaterToday", endOfDay(year{2026} / 12 / 13), "card expires today"},
                    ExpiryCase{"EarlierToday", sys_days{year{2026} / 12 / 13} + hours{8},
                               "card expired today"},
                    ExpiryCase{"Yesterday", endOfDay(year{2026} / 12 / 12), "card expired 2026-12-12, 1 day ago"},
                    ExpiryCase{"LongAgo", endOfDay(year{2026} / 5 / 31), "card expired 2026-05-31, 196 days ago"}),
    [](const testing::TestParamInfo<ExpiryCase>& info) { return info.param.name; });

TEST(DepotText, NamesAPreviousDownloadOrSaysThereWasNone)
{
    // A download late in the evening still names its own calendar date.
    EXPECT_EQ(previousDownloadText(sys_days{year{2026} / 11 / 20} + hours{23}), "previous download 2026-11-20");
    EXPECT_EQ(previousDownloadText(std::nullopt), "never downloaded before");
}

TEST(DepotText, CountsTheNextDueDateInCalendarDaysFromTheDownload)
{
    // Dec 13 plus 28 days is Jan 10 (18 days to Dec 31, then 10). Feb 1 2027 plus 28 is Mar 1,
    // since that February has 28 days. The 23:59 time does not push the date.
    EXPECT_EQ(nextDueText(NOW, 28), "next due 2027-01-10");
    EXPECT_EQ(nextDueText(sys_days{year{2027} / 2 / 1} + hours{23} + minutes{59}, 28), "next due 2027-03-01");
    EXPECT_EQ(nextDueText(NOW, 7), "next due 2026-12-20");
}

TEST(DepotText, GivesThePeriodCoveredOrSaysItIsUnknown)
{
    const merlocard::ActivityPeriod period{sys_days{year{2026} / 11 / 15}, sys_days{year{2026} / 12 / 12}};
    EXPECT_EQ(periodText(period), "covers 2026-11-15 to 2026-12-12");
    EXPECT_EQ(periodText(std::nullopt), "period unknown");
}

// Only the first four hash bytes show in the text ("1a2b03d4", with 0x03 keeping its leading
// zero), so the fifth byte set here must not appear.
merlocard::verifier::ChainEnd chainEnd(merlocard::verifier::Application application,
                                       std::optional<std::filesystem::path> file)
{
    merlocard::verifier::RootInfo root{merlocard::verifier::RootKind::GEN1_KEY, {}, {std::move(file), {}}};
    root.provenance.sha256[0] = 0x1A;
    root.provenance.sha256[1] = 0x2B;
    root.provenance.sha256[2] = 0x03;
    root.provenance.sha256[3] = 0xD4;
    root.provenance.sha256[4] = 0xFF;
    return {application, root, std::nullopt};
}

TEST(DepotText, NamesTheRootsInWordsSoATestRootNeverPassesForTheEuropeanOne)
{
    using merlocard::verifier::Application;
    merlocard::verifier::Report report;
    // Both roots have the same kind, yet the expected text labels them G1 and G2 by application. A
    // root without a file is "built in", and one with a file is named by its file name only.
    report.chainEnds = {chainEnd(Application::G1, std::nullopt),
                        chainEnd(Application::G2, "/etc/driver-card-download/roots/g2-test-root.bin")};
    EXPECT_EQ(rootsText(report),
              "verified under G1 European root (built in), G2 root file g2-test-root.bin, SHA-256 1a2b03d4");
    // With a missing root and no G2 chain end, G2 is reported as not verified while G1 stays
    // verified.
    report.missingRoots = {{0xC108, {}}};
    report.chainEnds.pop_back();
    EXPECT_EQ(rootsText(report), "verified under G1 European root (built in), G2 not verified");
    // Any failure turns the whole summary into "not verified", whatever chain ends exist.
    report.failures = {{Application::G1, 0x0520, "signature does not verify", ""}};
    EXPECT_EQ(rootsText(report), "not verified");
}

} // namespace

// The one-shot run's line of what a depot must know, through the real service and a virtual reader holding a
// simulated card: the card's expiry, its previous download as the card itself keeps it, the next due date, the
// days the download covers and the roots that vouch for it.

#include "DaemonTest.h"
#include "ScratchDirectory.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>

namespace e2e {
namespace {

using namespace std::chrono;

// Computed once when the test binary starts and floored to a whole day of system_clock, so every
// expected date in the cases below is a whole number of days from it.
const sys_days TODAY = floor<days>(system_clock::now());

// Formats the day as a zero-padded, hyphen-joined year, month and day, the form the Depot line
// prints its dates in.
std::string dateOf(sys_days day)
{
    const year_month_day date{day};
    // Ten characters and the terminating NUL need 11 bytes; 16 leaves room for a longer year.
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

// Midnight of the day, as decimal seconds since the epoch: the form the control file's
// "last-download" lines take.
std::string secondsOf(sys_days day)
{
    return std::to_string(sys_seconds{day}.time_since_epoch().count());
}

// Dots are escaped to match literally, and [0-9a-f]{8} accepts any eight hex digits, so the
// expected text does not depend on the roots' actual hashes.
const std::string G1_ROOTS = "verified under G1 root file g1-test-root\\.bin, SHA-256 [0-9a-f]{8}";
// A second-generation card's line names the G2 root after the G1 root.
const std::string G1_AND_G2_ROOTS = G1_ROOTS + ", G2 root file g2-nist-p256-root\\.bin, SHA-256 [0-9a-f]{8}";

// One card setup, and the four parts of the Depot line that depend on it. The holder's name, next
// due date and elapsed time are the same for every case and are written into the test's regex.
struct DepotCase {
    const char* name;
    std::string control;
    std::string expiry;
    std::string previous;
    std::string period;
    std::string roots;
};

void PrintTo(const DepotCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class DepotLineTest : public DaemonTest, public ::testing::WithParamInterface<DepotCase> {};

// Calls runClient directly rather than runTool, so stderr is not passed through
// withDepotLineChecked and the raw Depot line stays available to the regex.
TEST_P(DepotLineTest, comesAfterTheVerifiedLineAndBeforeDownloadOk)
{
    const testfiles::ScratchDirectory workingDirectory("e2e-depot-line");
    const PrivateDaemon daemon({GetParam().control});
    std::vector<std::string> argv = paths::toolWithTestRoots();

    const auto run = daemon.runClient(argv, workingDirectory.path());

    // A failed run stops here and shows stderr, instead of also reporting a regex mismatch.
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // The closing $ forces "Download OK" to be the last line, directly after the Depot line, which
    // in turn must directly follow a Verified line. The next due date is TODAY plus 28 in every
    // case, and the line ends with the elapsed seconds to one decimal place.
    EXPECT_THAT(run.err, ::testing::ContainsRegex(
                             "\nVerified: [^\n]+\nDepot: MUSTERMANN, ERIKA MARIA, card D000001234567801; "
                             + GetParam().expiry + "; " + GetParam().previous + "; next due "
                             + dateOf(TODAY + days{28}) + "; " + GetParam().period + "; " + GetParam().roots + "; [0-9]+\\.[0-9] s\nDownload OK\n$"));
}

// Where the control sets no last-download or activity-days, the expected previous-download and
// cover texts are constants rather than offsets from TODAY. The first case reads 30 activity days
// starting 30 days back, so it covers TODAY-30 to TODAY-1. The second must report the g2 stamp (20
// days back), not the older g1 one.
INSTANTIATE_TEST_SUITE_P(
    Cards, DepotLineTest,
    ::testing::Values(
        DepotCase{"firstGeneration",
                  controlText({"profile = g1", "expiry-date = 2031-06-30",
                               "last-download = g1 " + secondsOf(TODAY - days{27}),
                               "activity-days = " + dateOf(TODAY - days{30}) + " 30"}),
                  "card expires 2031-06-30", "previous download " + dateOf(TODAY - days{27}),
                  "covers " + dateOf(TODAY - days{30}) + " to " + dateOf(TODAY - days{1}),
                  G1_ROOTS},
        // A vehicle unit stamped only DF Tachograph_G2 since the first generation's last download.
        DepotCase{"secondGenerationStampedLaterInItsSecondApplication",
                  controlText({"profile = g2v2", "expiry-date = 2031-06-30",
                               "last-download = g1 " + secondsOf(TODAY - days{60}),
                               "last-download = g2 " + secondsOf(TODAY - days{20}),
                               "activity-days = " + dateOf(TODAY - days{600}) + " 600"}),
                  // 600 days do not fit: the buffer keeps the newest 492.
                  "card expires 2031-06-30", "previous download " + dateOf(TODAY - days{20}),
                  "covers " + dateOf(TODAY - days{492}) + " to " + dateOf(TODAY - days{1}),
                  G1_AND_G2_ROOTS},
        DepotCase{"neverDownloadedBefore",
                  controlText({"profile = g2v1", "expiry-date = 2031-06-30", "last-download = g1 0",
                               "last-download = g2 0"}),
                  "card expires 2031-06-30", "never downloaded before", "covers 2024-03-09 to 2024-03-15",
                  G1_AND_G2_ROOTS},
        DepotCase{"expiringWithinThirtyDays",
                  controlText({"profile = g1", "expiry-date = " + dateOf(TODAY + days{12})}),
                  "card expires " + dateOf(TODAY + days{12}) + ", in 12 days", "previous download 2024-03-08",
                  "covers 2024-03-09 to 2024-03-15",
                  G1_ROOTS}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e

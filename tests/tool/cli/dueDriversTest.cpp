/*
 * Checks the --due report over a directory of card downloads. Each test writes simulated downloads
 * under their standard file names, dated a number of days back, then runs the tool and compares
 * its status and output lines against text built from the same dates. The expectations therefore
 * hold on any day the tests run. The cases cover a driver with several downloads, a newer
 * unverified download, a renewed card that supersedes the old one, a copy dated by its newest
 * activity day, and files that are no card download. The status is 1 when a driver is overdue or
 * due within --due-within, 0 otherwise, and 2 when the directory cannot be read.
 */
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CardDownload.h"
#include "Files.h"
#include "ScratchDirectory.h"
#include "ToolRun.h"
#include "storage/DownloadFileNames.h"
#include "text/DepotText.h"
#include "text/utcTime.h"

namespace {

using namespace std::chrono;
using testing::ElementsAre;
using testing::MatchesRegex;
using testfiles::ScratchDirectory;

// A driver's card as the simulated card holds it: holder and card number of its own.
struct Driver {
    std::string surname;
    std::string cardNumber;
};

// Builds a simulated card with this driver's surname and card number and optional activity days
// (none keeps the card's default), and returns its download as file bytes.
std::vector<std::uint8_t> downloadOf(const Driver& driver, std::optional<simcard::ActivityDays> days = {})
{
    simcard::Options options;
    options.surname = simcard::HolderName{1, std::vector<std::uint8_t>(driver.surname.begin(), driver.surname.end())};
    options.cardNumber = driver.cardNumber;
    options.activityDays = days;
    simcard::SimulatedDriverCard card(options);
    return carddownload::fileOf(carddownload::downloadRecords(card));
}

// Now, cut to whole seconds, less the given number of days.
sys_seconds daysAgo(int days)
{
    return floor<seconds>(system_clock::now()) - std::chrono::days{days};
}

// The download under its standard name, made `age` days ago.
void archive(const std::filesystem::path& directory, const Driver& driver, int age,
             const std::string& extension = ".ddd")
{
    // Every driver gets the first names "ERIKA MARIA", so surname and card number tell them apart.
    const std::string stem = downloadFileStem("ERIKA MARIA", driver.surname, driver.cardNumber, daysAgo(age));
    testfiles::writeBytes(directory / (stem + extension), downloadOf(driver));
}

// Splits on '\n'; text after the last newline is not returned, and empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// The due date expected for a download `age` days old is its UTC day plus dueDays. The expected
// lines imply a default of 28: LATE at 33 days is 5 overdue, SOON at 25 has 3 left.
std::string dueIn(int age, int dueDays = DEFAULT_DUE_DAYS)
{
    return utcDate(floor<days>(daysAgo(age)) + days{dueDays});
}

class DueDrivers : public testing::Test {
protected:
    // INSIDE also serves as the working directory, which ReadsTheCurrentDirectoryByDefault relies
    // on.
    const ScratchDirectory scratch{"due-drivers", ScratchDirectory::Working::INSIDE};
    const std::filesystem::path downloads = scratch.path() / "downloads";

    // Each test starts with an empty downloads directory.
    void SetUp() override { std::filesystem::create_directory(downloads); }
};

TEST_F(DueDrivers, ListsOverdueDriversFirstThenTheRestByDueDateAndNamesWhatItSkips)
{
    const Driver fresh{"FRESH", "D000000000000101"};
    const Driver soon{"SOON", "D000000000000201"};
    const Driver late{"LATE", "D000000000000301"};
    const Driver unverified{"RETRY", "D000000000000401"};
    const Driver renewedOld{"RENEWED", "D000000000000501"};
    // FRESH has an old and a new download; only the newest, 2 days old, counts.
    archive(downloads, fresh, 40);
    archive(downloads, fresh, 2);
    archive(downloads, soon, 25);
    archive(downloads, late, 33);
    // RETRY's newest download is unverified. It is flagged, but the due date still comes from the
    // verified one 10 days old.
    archive(downloads, unverified, 10);
    archive(downloads, unverified, 1, ".ddd.unverified");
    archive(downloads, renewedOld, 60);
    // The renewed card: the same driver, the renewal index (the last character) higher, issued later.
    auto renewed = downloadOf(renewedOld);
    // Walks the records by their 5-byte header (two fid bytes, the appendix, a big-endian 16-bit
    // length), stepping header plus length each time. Only the G1 0x0520 data record is edited.
    for (std::size_t at = 0; at + 5 <= renewed.size();) {
        const std::size_t length = static_cast<std::size_t>(renewed[at + 3] << 8 | renewed[at + 4]);
        if (renewed[at] == 0x05 && renewed[at + 1] == 0x20 && renewed[at + 2] == 0x00) {
            // These two bytes carry the change the comment above describes; the report then reads
            // this file as card D000000000000502.
            renewed[at + 5 + 16] = '2';
            renewed[at + 5 + 53] += 1;
        }
        at += 5 + length;
    }
    testfiles::writeBytes(
        downloads / (downloadFileStem("ERIKA MARIA", "RENEWED", "D000000000000502", daysAgo(4)) + ".ddd"), renewed);
    // Copied under a name of its own: its date is its newest activity day, 12 days ago.
    const auto twelveDaysAgo = static_cast<std::uint32_t>(sys_seconds{floor<days>(daysAgo(12))}.time_since_epoch().count());
    testfiles::writeBytes(downloads / "copy-of-a-download.ddd",
                          downloadOf({"COPIED", "D000000000000701"},
                                     simcard::ActivityDays{twelveDaysAgo - 6 * 86400, 7}));
    // Not a card download, so it is listed as skipped. notes.txt, without the .ddd extension, is
    // not mentioned at all.
    testfiles::writeBytes(downloads / "vehicle-unit.ddd", {0x76, 0x01, 0x00, 0x00, 0x01, 0xFF});
    testfiles::writeBytes(downloads / "notes.txt", {'n', 'o'});

    const auto outcome = testsupport::runTool({"--due", downloads.string()});

    // Status 1 because LATE is overdue, and stderr stays empty even for skipped files. The overdue
    // driver comes first, then the rest by due date, then superseded and skipped lines.
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_THAT(linesOf(outcome.out),
                ElementsAre("OVERDUE LATE, ERIKA MARIA, card D000000000000301: downloaded " + utcDate(daysAgo(33))
                                + ", due " + dueIn(33) + ", 5 days overdue",
                            "        SOON, ERIKA MARIA, card D000000000000201: downloaded " + utcDate(daysAgo(25))
                                + ", due " + dueIn(25) + ", 3 days left",
                            "        COPIED, ERIKA MARIA, card D000000000000701: downloaded " + utcDate(daysAgo(12))
                                + ", due " + dueIn(12) + ", 16 days left",
                            "        RETRY, ERIKA MARIA, card D000000000000401: newest download "
                                + utcDate(daysAgo(1)) + " not verified, must come back; downloaded "
                                + utcDate(daysAgo(10)) + ", due " + dueIn(10) + ", 18 days left",
                            "        RENEWED, ERIKA MARIA, card D000000000000502: downloaded " + utcDate(daysAgo(4))
                                + ", due " + dueIn(4) + ", 24 days left",
                            "        FRESH, ERIKA MARIA, card D000000000000101: downloaded " + utcDate(daysAgo(2))
                                + ", due " + dueIn(2) + ", 26 days left",
                            "superseded RENEWED, ERIKA MARIA, card D000000000000501: replaced by card "
                            "D000000000000502",
                            MatchesRegex("skipped vehicle-unit.ddd: not a card download: .*")));
}

TEST_F(DueDrivers, ExitsWithZeroWhenNobodyIsOverdueAndCountsDriversDueWithinNDays)
{
    // At 22 days, SOON has 6 days left under the default.
    archive(downloads, {"SOON", "D000000000000201"}, 22);
    EXPECT_EQ(testsupport::runTool({"--due", downloads.string()}).status, 0);
    // A window of 5 does not reach the 6 days left, so the status stays 0. A window of 6 does and
    // marks the line OVERDUE; the option also works written with '=' and placed before --due.
    EXPECT_EQ(testsupport::runTool({"--due", downloads.string(), "--due-within", "5"}).status, 0);
    const auto within = testsupport::runTool({"--due-within=6", "--due", downloads.string()});
    EXPECT_EQ(within.status, 1);
    EXPECT_THAT(within.out, testing::StartsWith("OVERDUE SOON, ERIKA MARIA, card D000000000000201: downloaded "
                                                + utcDate(daysAgo(22)) + ", due " + dueIn(22) + ", 6 days left\n"));
    // With 21 due days the due date falls one day before today: 1 day overdue.
    const auto shorter = testsupport::runTool({"--due", downloads.string(), "--due-days", "21"});
    EXPECT_EQ(shorter.status, 1);
    EXPECT_THAT(shorter.out, testing::HasSubstr("due " + dueIn(22, 21) + ", 1 day overdue\n"));
}

TEST_F(DueDrivers, ReadsTheCurrentDirectoryByDefault)
{
    // Written straight into the working directory, where --due with no directory finds it.
    archive(scratch.path(), {"SOON", "D000000000000201"}, 30);
    const auto outcome = testsupport::runTool({"--due"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.out, testing::StartsWith("OVERDUE SOON,"));
}

TEST_F(DueDrivers, ExitsWithTwoWhenTheDirectoryCannotBeRead)
{
    // A directory that does not exist gives status 2 and a message on stderr, with nothing on
    // stdout.
    const auto outcome = testsupport::runTool({"--due", (scratch.path() / "nowhere").string()});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.err, testing::HasSubstr("cannot read the directory"));
    EXPECT_EQ(outcome.out, "");
}

} // namespace

/*
 * Prints the --due listing for a download directory and returns whether anybody is overdue.
 * listDueDrivers reads the archive, builds the due list against the current second and hands both
 * to printList. printList prints a line per driver, then one per superseded card and one per file
 * skipped while reading the archive. Each driver's standing comes from standingText, which relies
 * on daysLeftText and dayCount.
 */
#include "cli/dueDrivers.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "archive/DueList.h"
#include "text/DepotText.h"
#include "text/utcTime.h"
#include "text/PrintableName.h"
#include "text/holderText.h"
#include "text/exitStatus.h"

namespace {

constexpr int EXIT_SOMEBODY_OVERDUE = 1;
// The code-page value passed to printableName for card numbers and skipped file names.
constexpr std::uint8_t LATIN_1 = 1;

std::string dayCount(int days)
{
    // Only exactly 1 is singular: 1 gives "1 day", while 0 or 7 gives "0 days" or "7 days".
    return std::to_string(days) + (days == 1 ? " day" : " days");
}

std::string driverText(const merlocard::DriverID& driver, const std::string& charset)
{
    return holderText(driver, charset) + ", card " + printableName(driver.getCardNum(), LATIN_1, charset);
}

std::string daysLeftText(int daysLeft)
{
    // A negative count means overdue: -3 gives "3 days overdue", 0 gives "due today", and 5 gives
    // "5 days left".
    if (daysLeft < 0) {
        return dayCount(-daysLeft) + " overdue";
    }
    return daysLeft == 0 ? "due today" : dayCount(daysLeft) + " left";
}

// "downloaded 2026-11-20, due 2026-12-18, 5 days left", with what a newer unverified download asks first.
std::string standingText(const DriverDue& due)
{
    std::string text;
    // A newer download that is not verified is named first, even when an older verified one still
    // sets the due date.
    if (!due.newestVerified) {
        text = "newest download " + utcDate(due.newestDownload) + " not verified, must come back; ";
    }
    // Without any verified download there is no due date to show, so the text ends here.
    if (!due.lastVerified) {
        return text + "no verified download";
    }
    return text + "downloaded " + utcDate(*due.lastVerified) + ", due " + utcDate(*due.due) + ", "
        + daysLeftText(due.daysLeft);
}

void printList(const DueList& list, const ArchiveContent& archive)
{
    const std::string charset = terminalCharset();
    for (const auto& due : list.drivers) {
        // The eight spaces keep names aligned with those after the "OVERDUE " prefix.
        std::cout << (due.overdue ? "OVERDUE " : "        ") << driverText(due.driver, charset) << ": "
                  << standingText(due) << '\n';
    }
    for (const auto& card : list.superseded) {
        std::cout << "superseded " << driverText(card.driver, charset) << ": replaced by card "
                  << printableName(card.newerCardNumber, LATIN_1, charset) << '\n';
    }
    for (const auto& skipped : archive.skipped) {
        std::cout << "skipped " << printableName(skipped.name, LATIN_1, charset) << ": " << skipped.reason << '\n';
    }
}

} // namespace

int listDueDrivers(const std::string& directory, int dueDays, std::optional<int> dueWithin)
{
    ArchiveContent archive;
    try {
        archive = readArchive(directory);
    } catch (const std::filesystem::filesystem_error& failure) {
        std::cerr << "driver-card-download: cannot read the directory " << directory << ": "
                  << failure.code().message() << std::endl;
        return EXIT_FAILURE_STATUS;
    }
    // The current time is cut to whole seconds before the due list counts days from it.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const DueList list = dueList(archive.downloads, now, dueDays, dueWithin);
    printList(list, archive);
    // The listing is flushed before the exit status is returned.
    std::cout.flush();
    // Any single overdue driver turns the result into 1.
    const bool anybodyOverdue = std::ranges::any_of(list.drivers, [](const DriverDue& d) { return d.overdue; });
    return anybodyOverdue ? EXIT_SOMEBODY_OVERDUE : EXIT_COMPLETE;
}

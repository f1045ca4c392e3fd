/*
 * Prints a one-shot card run on the console as CardRunObserver callbacks. The ATR and the progress
 * marks go to standard output, everything else to standard error. driverRead keeps the holder text
 * and the card number, converted to the terminal's charset, for depotFactsKnown to print later.
 * Without an earlier driverRead both would print empty. The time printed there is counted from the
 * observer's construction.
 */
#include "cli/ConsoleObserver.h"

#include <cstdio>
#include <iostream>

#include "text/DepotText.h"
#include "text/PrintableName.h"
#include "text/holderText.h"
#include "text/VerificationText.h"
#include "utils.h"

namespace {

// The source charset code handed to printableName for the card number.
constexpr std::uint8_t LATIN_1 = 1;

// The system's text for the error number: "Success" once the file is on disk.
void printErrorNumberLine(const std::error_code& outcome)
{
    std::cerr << outcome.message() << std::endl;
}

} // namespace

void ConsoleObserver::cardOpened(const std::vector<std::uint8_t>& atr)
{
    std::cout << "merlocard::DriverCard::DriverCard(): Card's ATR: " << zizu_rav::bytes2hexstr(atr) << std::endl;
}

void ConsoleObserver::fileStarted(const merlocard::FileEvent& file)
{
    // Second-generation files get a "G2 " prefix; first-generation ones get none.
    const char* application = file.application == merlocard::Application::SECOND_GENERATION ? "G2 " : "";
    std::cerr << "Downloading " << application << "0x" << zizu_rav::bytes2hexstr(file.fid)
              << ", length: " << file.length << ", signed: " << (file.isSigned ? 1 : 0) << std::endl;
}

void ConsoleObserver::signatureRefused(const merlocard::FileEvent& file)
{
    const char* application = file.application == merlocard::Application::SECOND_GENERATION ? "G2 " : "";
    std::cerr << "The card refused to sign " << application << "0x" << zizu_rav::bytes2hexstr(file.fid)
              << "; it is downloaded unsigned, as before" << std::endl;
}

void ConsoleObserver::fileDone(const merlocard::FileEvent&)
{
    // No newline and no flush: the marks build up on one line of standard output and appear when
    // that stream is next flushed.
    std::cout << '+';
}

void ConsoleObserver::driverRead(const merlocard::DriverID& driver)
{
    // The terminal's charset is queried on each call, not cached.
    const std::string charset = terminalCharset();
    holder = holderText(driver, charset);
    cardNumber = printableName(driver.getCardNum(), LATIN_1, charset);
    std::cerr << "Driver: " << holder << std::endl;
}

void ConsoleObserver::storeFailed(const std::error_code& error)
{
    printErrorNumberLine(error);
}

void ConsoleObserver::stored(const StoredDownload& download)
{
    if (download.earlierKeptAs) {
        std::cerr << "Earlier download kept as " << *download.earlierKeptAs << std::endl;
    }
    // Only when the user chose the place. A chosen directory means the name was generated.
    if (namesTheFile) {
        std::cerr << "Download written to " << download.path << std::endl;
    }
    // A default error_code gives the same line a failure prints through storeFailed, with the
    // no-error text.
    printErrorNumberLine({});
}

void ConsoleObserver::rootFileSkipped(const merlocard::verifier::SkippedFile& file)
{
    std::cerr << "Roots: skipped " << skippedRootText(file) << std::endl;
}

void ConsoleObserver::checked(const merlocard::verifier::Report& report, const StoredDownload& download)
{
    for (const auto& failure : report.failures) {
        // One line per failure, so a download with several failures names its path several times.
        std::cerr << "Verification failed: " << failure.text() << "; the download is in " << download.path
                  << std::endl;
    }
    for (const auto& missing : report.missingRoots) {
        std::cerr << "Verification warning: " << missingRootText(missing) << std::endl;
    }
    // Printed only when the report verifies, after any failure or warning lines.
    if (report.verified()) {
        std::cerr << "Verified: " << verifiedText(report) << std::endl;
    }
}

void ConsoleObserver::depotFactsKnown(const DepotFacts& facts, const merlocard::verifier::Report& report)
{
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - started;
    char seconds[32];
    // One decimal: 12.345 seconds prints "12.3 s".
    std::snprintf(seconds, sizeof seconds, "%.1f s", taken.count());
    // A download that does not verify does not count: the card stays due.
    const std::string due = report.verified() ? nextDueText(facts.downloaded, dueDays) : "still due";
    std::cerr << "Depot: " << holder << ", card " << cardNumber << "; " << expiryText(facts.cardExpiry, facts.downloaded)
              << "; " << previousDownloadText(facts.previousDownload) << "; " << due << "; "
              << periodText(facts.period) << "; " << rootsText(report) << "; " << seconds << std::endl;
}

void ConsoleObserver::stamped()
{
    std::cerr << "Download OK" << std::endl;
}

#include "station/StationCardObserver.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "text/DepotText.h"
#include "text/PrintableName.h"
#include "text/holderText.h"
#include "text/listText.h"
#include "text/VerificationText.h"

namespace {

constexpr std::uint8_t LATIN_1 = 1;

std::string verificationText(const merlocard::verifier::Report& report)
{
    if (report.missingRoots.empty()) {
        return rootsText(report);
    }
    std::vector<std::string> warnings;
    for (const auto& missing : report.missingRoots) {
        warnings.push_back(missingRootText(missing));
    }
    return rootsText(report) + " (warning: " + listText(warnings) + ")";
}

} // namespace

StationCardObserver::StationCardObserver(std::string charset, int dueDays)
    : charset(std::move(charset)),
      dueDays(dueDays)
{
}

void StationCardObserver::driverRead(const merlocard::DriverID& driver)
{
    holder = holderText(driver, charset);
    // Also a number goes through the same filter: a line must never carry a control character from a card.
    cardNumber = printableName(driver.getCardNum(), LATIN_1, charset);
}

void StationCardObserver::checked(const merlocard::verifier::Report& checkedReport, const StoredDownload& download)
{
    report = checkedReport;
    path = download.path;
}

void StationCardObserver::depotFactsKnown(const DepotFacts& knownFacts, const merlocard::verifier::Report&)
{
    facts = knownFacts;
}

std::string StationCardObserver::downloadedText(std::chrono::duration<double> taken) const
{
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f s", taken.count());
    return holder + ", card " + cardNumber + ", " + std::string(merlocard::verifier::nameOf(report->generation))
        + ", " + std::filesystem::path(path).filename().string() + ", " + verificationText(*report) + ", "
        + expiryText(facts->cardExpiry, facts->downloaded) + ", " + previousDownloadText(facts->previousDownload)
        + ", " + nextDueText(facts->downloaded, dueDays) + ", " + periodText(facts->period) + ", " + seconds;
}

std::string StationCardObserver::failuresText() const
{
    std::vector<std::string> failures;
    for (const auto& failure : report->failures) {
        failures.push_back(failure.text());
    }
    return listText(failures);
}

std::optional<std::pair<std::string, DownloadOutcome>> StationCardObserver::storedOutcome() const
{
    if (!report) {
        return std::nullopt;
    }
    if (report->failed()) {
        return std::pair{path, DownloadOutcome::FAILED};
    }
    return std::pair{path, report->missingRoots.empty() ? DownloadOutcome::VERIFIED : DownloadOutcome::WARNING};
}

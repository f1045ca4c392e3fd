/*
 * Records what one card's run reports, callback by callback: the holder, skipped root files, the
 * check's report and stored path, depot facts and stamps. Afterwards it turns that record into the
 * station's lines and the run's outcome. The callbacks only store values. The const methods read
 * them, so each of those is meaningful only after the callbacks it depends on have run.
 */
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

std::string verificationText(const merlocard::verifier::Report& report)
{
    // The warning is added only when roots are missing; two missing roots give rootsText followed
    // by " (warning: ", the listText of both texts, and ")".
    if (report.missingRoots.empty()) {
        return rootsText(report);
    }
    std::vector<std::string> warnings;
    for (const auto& missing : report.missingRoots) {
        warnings.push_back(missingRootText(missing));
    }
    return rootsText(report) + " (warning: " + listText(warnings) + ")";
}

std::string fileNameOf(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

} // namespace

StationCardObserver::StationCardObserver(std::string charset, int dueDays)
    : charset(std::move(charset)),
      dueDays(dueDays)
{
}

void StationCardObserver::driverRead(const merlocard::DriverID& driver)
{
    // Holder and card number are kept apart so that holderText can stay empty until an
    // identification has been read.
    holder = ::holderText(driver, charset);
    cardNumber = printableCardNumber(driver.getCardNum(), charset);
}

void StationCardObserver::rootFileSkipped(const merlocard::verifier::SkippedFile& file)
{
    skipped.push_back(file);
}

// The check reads the roots right after the download is complete.
void StationCardObserver::downloaded(const std::vector<std::uint8_t>&)
{
    checking = true;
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

void StationCardObserver::stampWritten(merlocard::Application)
{
    ++stampsWritten;
}

void StationCardObserver::stamped()
{
    complete = true;
}

std::string StationCardObserver::holderText() const
{
    // An empty holder drops the ", card" part too, so an unknown holder yields an empty string.
    return holder.empty() ? holder : holder + ", card " + cardNumber;
}

bool StationCardObserver::warns() const
{
    return report && !report->missingRoots.empty();
}

// Dereferences `report` and `facts` without checks, so it needs both `checked` and
// `depotFactsKnown` to have been called.
std::string StationCardObserver::downloadedText(std::chrono::duration<double> taken) const
{
    char seconds[32];
    // snprintf truncates a longer text instead of writing past the 32 bytes.
    std::snprintf(seconds, sizeof seconds, "%.3f s", taken.count());
    const std::string text = holderText() + ", " + std::string(merlocard::verifier::nameOf(report->generation))
        + ", " + fileNameOf(path) + ", " + verificationText(*report) + ", "
        + expiryText(facts->cardExpiry, facts->downloaded)
        + ", " + previousDownloadText(facts->previousDownload) + ", " + nextDueText(facts->downloaded, dueDays) + ", "
        + periodText(facts->period) + ", " + seconds;
    // The warning says what to do, which ends the line.
    return warns() ? text + ", " + missingRootAdvice() : text;
}

std::string StationCardObserver::unverifiedLine() const
{
    // Needs `report`, so `checked` must have been called.
    return unverifiedText(holderText(), fileNameOf(path), report->failures);
}

Stamped StationCardObserver::stampedSoFar() const
{
    // `complete` outranks the count. Without `stamped()`, a single stampWritten already gives
    // PARTLY, and none gives NOT.
    if (complete) {
        return Stamped::FULLY;
    }
    return stampsWritten == 0 ? Stamped::NOT : Stamped::PARTLY;
}

std::pair<std::string, DownloadOutcome> StationCardObserver::outcome() const
{
    // No report means `checked` never ran, so no stored file is named.
    if (!report) {
        return {"", DownloadOutcome::NO_FILE};
    }
    // A failed check outranks missing-root warnings; only a report that has not failed can give
    // WARNING.
    if (report->failed()) {
        return {path, DownloadOutcome::FAILED};
    }
    return {path, warns() ? DownloadOutcome::WARNING : DownloadOutcome::VERIFIED};
}

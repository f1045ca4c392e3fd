#include "station/StationCardObserver.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "text/PrintableName.h"
#include "text/VerificationText.h"
#include "text/recordCount.h"

namespace {

constexpr std::uint8_t LATIN_1 = 1;

std::string verificationText(const merlocard::verifier::Report& report)
{
    if (report.missingRoots.empty()) {
        return "verified";
    }
    std::string text = "warning: ";
    for (std::size_t i = 0; i < report.missingRoots.size(); ++i) {
        text += (i == 0 ? "" : "; ") + missingRootText(report.missingRoots[i]);
    }
    return text;
}

} // namespace

DownloadAbandoned::DownloadAbandoned()
    : std::runtime_error("download abandoned: the station is stopping or the reader has gone")
{
}

StationCardObserver::StationCardObserver(std::function<bool()> abandon, std::string charset)
    : abandon(std::move(abandon)),
      charset(std::move(charset))
{
}

void StationCardObserver::abandonIfAsked() const
{
    if (abandon()) {
        throw DownloadAbandoned();
    }
}

void StationCardObserver::fileStarted(const merlocard::FileEvent&)
{
    abandonIfAsked();
}

void StationCardObserver::fileDone(const merlocard::FileEvent&)
{
    abandonIfAsked();
}

void StationCardObserver::driverRead(const merlocard::DriverID& driver)
{
    holder = printableName(driver.getSurnames(), driver.getSurnamesCodePage(), charset) + ", "
        + printableName(driver.getPrenames(), driver.getPrenamesCodePage(), charset);
    // Also a number goes through the same filter: a line must never carry a control character from a card.
    cardNumber = printableName(driver.getCardNum(), LATIN_1, charset);
}

void StationCardObserver::downloaded(const std::vector<std::uint8_t>& bytes)
{
    records = countRecords(bytes);
    abandonIfAsked();
}

void StationCardObserver::checked(const merlocard::verifier::Report& checkedReport, const StoredDownload& download)
{
    report = checkedReport;
    path = download.path;
}

std::string StationCardObserver::downloadedText(std::chrono::duration<double> taken) const
{
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f s", taken.count());
    return holder + ", card " + cardNumber + ", " + std::string(merlocard::verifier::nameOf(report->generation))
        + ", " + std::filesystem::path(path).filename().string() + ", " + std::to_string(records) + " records, "
        + verificationText(*report) + ", " + seconds;
}

std::string StationCardObserver::failuresText() const
{
    std::string text;
    for (const auto& failure : report->failures) {
        text += (text.empty() ? "" : "; ") + failure.text();
    }
    return text;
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

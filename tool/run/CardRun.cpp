#include "run/CardRun.h"

#include <chrono>
#include <string>
#include <utility>

#include "run/CheckFeedingObserver.h"
#include "run/DownloadCheck.h"
#include "DownloadStopped.h"
#include "DriverCard.h"
#include "downloadFacts.h"

namespace {

void stopIfAsked(const std::stop_token& stop)
{
    if (stop.stop_requested()) {
        throw merlocard::DownloadStopped();
    }
}

StoredDownload store(const std::vector<std::uint8_t>& bytes, const std::optional<std::string>& output,
                     const merlocard::DriverID& driver, bool verified, CardRunObserver& observer,
                     const std::stop_token& stop)
{
    try {
        return storeDownload(bytes, output, driver, verified, stop);
    } catch (const std::system_error& failure) {
        observer.storeFailed(failure.code());
        throw;
    }
}

merlocard::verifier::Report check(const std::vector<std::uint8_t>& bytes, DownloadCheck& checking,
                                  CardRunObserver& observer)
{
    DownloadCheck::Outcome outcome = checking.of(bytes);
    for (const auto& skipped : outcome.skippedRoots) {
        observer.rootFileSkipped(skipped);
    }
    return std::move(outcome.report);
}

DepotFacts depotFactsOf(const std::vector<std::uint8_t>& bytes, const merlocard::DriverID& driver,
                        const merlocard::DriverCard& card)
{
    return {std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()), driver.getExpiryDate(),
            card.previousDownload(), merlocard::downloadFacts(bytes).period};
}

} // namespace

NotADriverCard::NotADriverCard(std::uint8_t cardType)
    : std::runtime_error("not a driver card (card type " + std::to_string(cardType) + ")"),
      cardType(cardType)
{
}

DownloadUnverified::DownloadUnverified(const std::string& path)
    : std::runtime_error("the signatures or certificates of the download in " + path
                         + " do not hold; the card was not stamped")
{
}

StoredDownload runCard(std::unique_ptr<zizu_rav::SmartCard> smartCard, const std::optional<std::string>& output,
                       const RootSources& roots, CardRunObserver& observer, std::stop_token stop, CardsToRun cards)
{
    DownloadCheck checking(roots);
    CheckFeedingObserver feeding(observer, checking);
    merlocard::DriverCard card(std::move(smartCard), feeding, stop);
    if (cards == CardsToRun::DRIVER_CARDS_ONLY && !card.isDriverCard()) {
        throw NotADriverCard(card.cardType());
    }
    const merlocard::DriverID driver = card.downloadDriverID();
    observer.driverRead(driver);
    const std::vector<std::uint8_t> bytes = card.downloadESMData();
    stopIfAsked(stop);
    observer.downloaded(bytes);
    // The check comes first, since it decides the name where the tool chooses it; what the card gave is kept
    // either way.
    const auto report = check(bytes, checking, observer);
    // A chain that ends at a root nobody installed fails nothing: new roots arrive through link certificates.
    StoredDownload stored = store(bytes, output, driver, !report.failed(), observer, stop);
    observer.stored(stored);
    observer.checked(report, stored);
    observer.depotFactsKnown(depotFactsOf(bytes, driver, card), report);
    if (report.failed()) {
        throw DownloadUnverified(stored.path);
    }
    // Only now that the file is in place and holds may the card be told that it was downloaded; a run asked to
    // stop by now leaves the card as it was.
    stopIfAsked(stop);
    card.updateLastDownloadTime();
    observer.stamped();
    return stored;
}

/*
 * Runs one card from identification to the stamp that records its download, telling a
 * CardRunObserver after each step. Its events come in the order driverRead, downloaded, stored,
 * stamped. A step that throws ends the run, and the events after it never fire. The store helper
 * wraps storeDownload so the observer sees a std::system_error's code before the exception is
 * rethrown unchanged.
 */
#include "CardRun.h"

#include <string>
#include <utility>

#include "DriverCard.h"

namespace {

StoredDownload store(const std::vector<std::uint8_t>& bytes, const std::optional<std::string>& output,
                     const merlocard::DriverID& driver, CardRunObserver& observer)
{
    try {
        return storeDownload(bytes, output, driver);
    } catch (const std::system_error& failure) {
        observer.storeFailed(failure.code());
        // A bare rethrow keeps the original exception object and type for the caller.
        throw;
    }
}

} // namespace

NotADriverCard::NotADriverCard(std::uint8_t cardType)
    : std::runtime_error("not a driver card (card type " + std::to_string(cardType) + ")"),
      cardType(cardType)
{
}

StoredDownload runCard(std::unique_ptr<zizu_rav::SmartCard> smartCard, const std::optional<std::string>& output,
                       CardRunObserver& observer, CardsToRun cards)
{
    merlocard::DriverCard card(std::move(smartCard), observer);
    // The card type is checked before anything else is read, so a company card is asked for
    // nothing further.
    if (cards == CardsToRun::DRIVER_CARDS_ONLY && !card.isDriverCard()) {
        throw NotADriverCard(card.cardType());
    }
    // The driver ID is read before the download because storeDownload needs it to store the file.
    const merlocard::DriverID driver = card.downloadDriverID();
    observer.driverRead(driver);
    const std::vector<std::uint8_t> records = card.downloadESMData();
    observer.downloaded(records);
    StoredDownload stored = store(records, output, driver, observer);
    observer.stored(stored);
    // Only now that the file is in place may the card be told that it was downloaded.
    card.updateLastDownloadTime();
    observer.stamped();
    return stored;
}

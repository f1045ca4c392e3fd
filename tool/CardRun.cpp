#include "CardRun.h"

#include <utility>

#include "DriverCard.h"
#include "StopCheckingObserver.h"
#include "StopSignals.h"

namespace {

StoredDownload store(const std::vector<std::uint8_t>& bytes, const std::optional<std::string>& output,
                     const merlocard::DriverID& driver, CardRunObserver& observer)
{
    try {
        return storeDownload(bytes, output, driver);
    } catch (const std::system_error& failure) {
        observer.storeFailed(failure.code());
        throw;
    }
}

} // namespace

StoredDownload runCard(std::unique_ptr<zizu_rav::SmartCard> smartCard, const std::optional<std::string>& output,
                       CardRunObserver& observer)
{
    StopCheckingObserver stopChecking(observer);
    merlocard::DriverCard card(std::move(smartCard), stopChecking);
    const merlocard::DriverID driver = card.downloadDriverID();
    observer.driverRead(driver);
    StoredDownload stored = store(card.downloadESMData(), output, driver, observer);
    observer.stored(stored);
    // Only now that the file is in place may the card be told that it was downloaded; a run asked to stop by
    // now leaves the card as it was.
    throwIfStopRequested();
    card.updateLastDownloadTime();
    observer.stamped();
    return stored;
}

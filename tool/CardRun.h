#pragma once

#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "DownloadObserver.h"
#include "DriverID.h"
#include "SmartCard.h"
#include "storeDownload.h"

// What happens during a card's run besides the DriverCard's own events.
class CardRunObserver : public merlocard::DownloadObserver {
public:
    virtual void driverRead(const merlocard::DriverID& /*driver*/) {}
    virtual void storeFailed(const std::error_code& /*error*/) {}
    virtual void stored(const StoredDownload& /*download*/) {}
    // The card knows it was downloaded: the run is complete.
    virtual void stamped() {}
};

// One card's run: its identification, the download, the file in place (storeDownload with `output`), and only
// then the stamp on the card. Every failure leaves as an exception; a stop requested (StopSignals) leaves as
// StopRequested at the next card event, before the file is put in place, or before the stamp.
StoredDownload runCard(std::unique_ptr<zizu_rav::SmartCard> card, const std::optional<std::string>& output,
                       CardRunObserver& observer);

#pragma once

#include <memory>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "DownloadObserver.h"
#include "DriverID.h"
#include "SmartCard.h"
#include "storeDownload.h"

// What happens during a card's run besides the DriverCard's own events.
class CardRunObserver : public merlocard::DownloadObserver {
public:
    virtual void driverRead(const merlocard::DriverID& /*driver*/) {}
    // The download file's bytes, before they are stored.
    virtual void downloaded(const std::vector<std::uint8_t>& /*records*/) {}
    virtual void storeFailed(const std::error_code& /*error*/) {}
    virtual void stored(const StoredDownload& /*download*/) {}
    // The card knows it was downloaded: the run is complete.
    virtual void stamped() {}
};

// Which cards a run downloads. A depot's readers may hold company cards for remote downloads: a station must
// leave them alone.
enum class CardsToRun { ANY, DRIVER_CARDS_ONLY };

// The card is not a driver card and was asked for nothing after its application identification.
class NotADriverCard : public std::runtime_error {
public:
    explicit NotADriverCard(std::uint8_t cardType);
    std::uint8_t cardType;
};

// One card's run: its identification, the download, the file in place (storeDownload with `output`), and only
// then the stamp on the card. Every failure leaves as an exception.
StoredDownload runCard(std::unique_ptr<zizu_rav::SmartCard> card, const std::optional<std::string>& output,
                       CardRunObserver& observer, CardsToRun cards = CardsToRun::ANY);

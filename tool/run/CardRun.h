#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "DownloadObserver.h"
#include "DriverID.h"
#include "SmartCard.h"
#include "run/TrustedRoots.h"
#include "storage/storeDownload.h"
#include "verifier/Report.h"

// What happens during a card's run besides the DriverCard's own events.
class CardRunObserver : public merlocard::DownloadObserver {
public:
    virtual void driverRead(const merlocard::DriverID& /*driver*/) {}
    virtual void rootFileSkipped(const merlocard::verifier::SkippedFile& /*file*/) {}
    // The download file's bytes, before they are checked and stored.
    virtual void downloaded(const std::vector<std::uint8_t>& /*records*/) {}
    virtual void storeFailed(const std::error_code& /*error*/) {}
    virtual void stored(const StoredDownload& /*download*/) {}
    // What checking the stored download against the roots found.
    virtual void checked(const merlocard::verifier::Report& /*report*/, const StoredDownload& /*download*/) {}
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

// The download is in place but its signatures or certificates do not hold: the card was not stamped.
class DownloadUnverified : public std::runtime_error {
public:
    explicit DownloadUnverified(const std::string& path);
};

// One card's run: its identification, the download, its check against the roots of `roots`, the file in place
// (storeDownload with `output`), and only then, when the check held, the stamp on the card. Every failure
// leaves as an exception; a check that fails as DownloadUnverified; a stop requested (StopSignals) as
// StopRequested at the next card event, before the file is put in place, or before the stamp; with
// DRIVER_CARDS_ONLY, another card as NotADriverCard right after its application identification.
StoredDownload runCard(std::unique_ptr<zizu_rav::SmartCard> card, const std::optional<std::string>& output,
                       const RootSources& roots, CardRunObserver& observer, CardsToRun cards = CardsToRun::ANY);

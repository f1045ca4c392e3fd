#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "DownloadObserver.h"
#include "DriverID.h"
#include "SmartCard.h"
#include "TrustedRoots.h"
#include "storeDownload.h"
#include "verifier/Report.h"

// What happens during a card's run besides the DriverCard's own events.
class CardRunObserver : public merlocard::DownloadObserver {
public:
    virtual void driverRead(const merlocard::DriverID& /*driver*/) {}
    virtual void rootFileSkipped(const merlocard::verifier::SkippedFile& /*file*/) {}
    virtual void storeFailed(const std::error_code& /*error*/) {}
    virtual void stored(const StoredDownload& /*download*/) {}
    // What checking the stored download against the roots found.
    virtual void checked(const merlocard::verifier::Report& /*report*/, const StoredDownload& /*download*/) {}
    // The card knows it was downloaded: the run is complete.
    virtual void stamped() {}
};

// The download is in place but its signatures or certificates do not hold: the card was not stamped.
class DownloadUnverified : public std::runtime_error {
public:
    explicit DownloadUnverified(const std::string& path);
};

// One card's run: its identification, the download, its check against the roots of `roots`, the file in place
// (storeDownload with `output`), and only then, when the check held, the stamp on the card. Every failure
// leaves as an exception; a check that fails as DownloadUnverified; a stop requested (StopSignals) as
// StopRequested at the next card event, before the file is put in place, or before the stamp.
StoredDownload runCard(std::unique_ptr<zizu_rav::SmartCard> card, const std::optional<std::string>& output,
                       const RootSources& roots, CardRunObserver& observer);

// The download of a DriverCard: the master file's records, then each application's list of files.
#include "DownloadStopped.h"
#include "DriverCard.h"
#include "downloadApplication.h"
#include "downloadList.h"

namespace merlocard {

std::vector<std::uint8_t> DriverCard::downloadESMData()
{
    auto guard = card->beginTransaction();
    std::vector<std::uint8_t> result;
    // ICC and IC were read from the master file when the card was opened; a card that refused them has none.
    stopIfAsked();
    masterFileSteps.replay(*observer, result);
    previousDownloadTime.reset();
    for (const auto* layout : {&download::firstGenerationApplication(), &download::secondGenerationApplication()}) {
        const auto lastDownload = download::downloadApplication(*card, guard, *layout, *observer, result, stop);
        if (lastDownload && (!previousDownloadTime || *lastDownload > *previousDownloadTime)) {
            previousDownloadTime = lastDownload;
        }
    }
    observer->previousDownloadRead(previousDownloadTime);
    return result;
}

} // namespace merlocard

// The download of a DriverCard: the master file's records, then each application's list of files.
#include "DriverCard.h"
#include "downloadApplication.h"
#include "downloadList.h"

namespace merlocard {

std::vector<std::uint8_t> DriverCard::downloadESMData()
{
    auto guard = card->beginTransaction();
    std::vector<std::uint8_t> result;
    // ICC and IC were read from the master file when the card was opened; a card that refused them has none.
    masterFileSteps.replay(*observer, result);
    for (const auto* layout : {&download::firstGenerationApplication(), &download::secondGenerationApplication()}) {
        download::downloadApplication(*card, guard, *layout, *observer, result);
    }
    return result;
}

} // namespace merlocard

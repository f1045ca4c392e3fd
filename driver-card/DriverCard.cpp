#include "DriverCard.h"

#include <utility>

#include "DownloadStopped.h"
#include "EF.h"
#include "EFG2.h"
#include "cardRefusal.h"
#include "cardTime.h"
#include "esm.h"
#include "fs.h"
#include "utils.h"

namespace merlocard {

namespace {

// SELECT of the master file by its identifier. The layer's selectMF would follow it with a selection of 3F 00
// as an EF of the current DF, which compliant cards refuse.
const zizu_rav::CommandApdu SELECT_MASTER_FILE{0x00, 0xA4, 0x00, 0x0C, zizu_rav::CommandApdu::NO_LE, {0x3F, 0x00}};

// A card that refuses the command still has the master file current when it has just been powered up;
// a card that stays powered between two runs keeps its last application unless the command is sent.
void selectMasterFileIfAccepted(const zizu_rav::SmartCard& card)
{
    acceptedByCard([&card] { card.transmit(SELECT_MASTER_FILE); });
}

void writeCardTime(zizu_rav::SmartCard& card, zizu_rav::SmartCard::TransactionGuard& guard,
                   const time::CardTime& now)
{
    zizu_rav_merlo::fs::selectEFUnderDF(card, EF::DOWNLOAD_TIMESTAMP.fid, guard);
    zizu_rav_merlo::fs::updateEFBinary(card, {now.begin(), now.end()}, guard);
}

} // namespace

DriverCard::DriverCard(std::unique_ptr<zizu_rav::SmartCard> smartCard, DownloadObserver& observer,
                       std::stop_token stop)
    : card(std::move(smartCard)),
      observer(&observer),
      stop(std::move(stop))
{
    observer.cardOpened(card->atr());
    stopIfAsked();
    auto guard = card->beginTransaction();
    selectMasterFileIfAccepted(*card);
    iccRecord = esm::downloadESMEntryUnsignedIgnoreEFSelectError(*card, guard, EF::ICC_DATA.fid, EF::ICC_DATA.length);
    icRecord = esm::downloadESMEntryUnsignedIgnoreEFSelectError(*card, guard, EF::IC_DATA.fid, EF::IC_DATA.length);
    zizu_rav_merlo::fs::selectAppletOrDF(*card, TACHO_APP, guard);
    zizu_rav_merlo::fs::selectEFUnderDF(*card, EF::APP_ID.fid, guard);
    typeOfCard = zizu_rav_merlo::fs::readEFBinary(*card, guard, EF::APP_ID.length).at(0);
}

void DriverCard::stopIfAsked() const
{
    if (stop.stop_requested()) {
        throw DownloadStopped();
    }
}

DriverID DriverCard::downloadDriverID()
{
    auto guard = card->beginTransaction();
    zizu_rav_merlo::fs::selectAppletOrDF(*card, TACHO_APP, guard);
    zizu_rav_merlo::fs::selectEFUnderDF(*card, EF::IDENTIFICATION.fid, guard);
    return DriverID(zizu_rav_merlo::fs::readEFBinary(*card, guard, EF::IDENTIFICATION.length));
}

std::chrono::system_clock::time_point DriverCard::downloadLastDownloadTime()
{
    auto guard = card->beginTransaction();
    zizu_rav_merlo::fs::selectAppletOrDF(*card, TACHO_APP, guard);
    zizu_rav_merlo::fs::selectEFUnderDF(*card, EF::DOWNLOAD_TIMESTAMP.fid, guard);
    const auto bytes = zizu_rav_merlo::fs::readEFBinary(*card, guard, EF::DOWNLOAD_TIMESTAMP.length);
    return time::fromCardFormat({bytes.at(0), bytes.at(1), bytes.at(2), bytes.at(3)});
}

void DriverCard::updateLastDownloadTime()
{
    auto guard = card->beginTransaction();
    const auto now = time::nowToCardFormat();
    zizu_rav_merlo::fs::selectAppletOrDF(*card, TACHO_APP, guard);
    writeCardTime(*card, guard, now);
    observer->stampWritten(Application::FIRST_GENERATION);
    if (zizu_rav_merlo::fs::selectAppletOrDFIfPresent(*card, TACHO_G2_APP, guard)) {
        writeCardTime(*card, guard, now);
        observer->stampWritten(Application::SECOND_GENERATION);
    }
}

} // namespace merlocard

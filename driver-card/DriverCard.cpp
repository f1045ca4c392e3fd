/*
 * Opens a card and runs its short operations, each inside its own card transaction. The
 * constructor reads the master file's files into masterFileSteps for the later download and keeps
 * the card type from the first-generation application identification. The stamp writes one time
 * into each application present. Stop requests are checked through stopIfAsked, which throws
 * DownloadStopped.
 */
#include "DriverCard.h"

#include <utility>

#include "DownloadStopped.h"
#include "EF.h"
#include "cardTime.h"
#include "downloadApplication.h"
#include "downloadList.h"
#include "fs.h"
#include "utils.h"

namespace merlocard {

namespace {

void writeCardTime(zizu_rav::SmartCard& card, zizu_rav::SmartCard::TransactionGuard& guard,
                   const time::CardTime& now)
{
    // Selects the timestamp EF under whichever DF the caller selected last, so the caller must
    // select an application first.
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
    // Reported before the stop check, so the observer learns of the card even when stopping was
    // already requested.
    observer.cardOpened(card->atr());
    stopIfAsked();
    auto guard = card->beginTransaction();
    std::vector<std::uint8_t> masterFileRecords;
    download::downloadApplication(*card, guard, download::masterFile(), masterFileSteps, masterFileRecords);
    zizu_rav_merlo::fs::selectAppletOrDF(*card, TACHO_APP, guard);
    zizu_rav_merlo::fs::selectEFUnderDF(*card, EF::APP_ID.fid, guard);
    // at(0) throws std::out_of_range when the card returns nothing; only the first byte, the card
    // type, is kept.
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
    // Only the first four bytes are used; a shorter answer throws std::out_of_range.
    return time::fromCardFormat({bytes.at(0), bytes.at(1), bytes.at(2), bytes.at(3)});
}

void DriverCard::updateLastDownloadTime()
{
    auto guard = card->beginTransaction();
    // The time is taken once, so both applications receive identical bytes; no stop check runs
    // between the two writes.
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

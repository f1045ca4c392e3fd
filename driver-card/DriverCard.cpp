#include "DriverCard.h"

#include <iostream>
#include <utility>

#include "EF.h"
#include "cardTime.h"
#include "fs.h"
#include "utils.h"

namespace merlocard {

DriverCard::DriverCard(std::unique_ptr<zizu_rav::SmartCard> smartCard)
    : card(std::move(smartCard))
{
    std::cout << "merlocard::DriverCard::DriverCard(): Card's ATR: " << zizu_rav::bytes2hexstr(card->atr())
              << std::endl;
    auto guard = card->beginTransaction();
    zizu_rav_merlo::fs::selectAppletOrDF(*card, TACHO_APP, guard);
    zizu_rav_merlo::fs::selectEFUnderDF(*card, EF::APP_ID.fid, guard);
    zizu_rav_merlo::fs::readEFBinary(*card, guard, EF::APP_ID.length);
}

DriverID DriverCard::downloadDriverID()
{
    auto guard = card->beginTransaction();
    zizu_rav_merlo::fs::selectEFUnderDF(*card, EF::IDENTIFICATION.fid, guard);
    return DriverID(zizu_rav_merlo::fs::readEFBinary(*card, guard, EF::IDENTIFICATION.length));
}

std::chrono::system_clock::time_point DriverCard::downloadLastDownloadTime()
{
    auto guard = card->beginTransaction();
    zizu_rav_merlo::fs::selectEFUnderDF(*card, EF::DOWNLOAD_TIMESTAMP.fid, guard);
    const auto bytes = zizu_rav_merlo::fs::readEFBinary(*card, guard, EF::DOWNLOAD_TIMESTAMP.length);
    return time::fromCardFormat({bytes.at(0), bytes.at(1), bytes.at(2), bytes.at(3)});
}

void DriverCard::updateLastDownloadTime()
{
    auto guard = card->beginTransaction();
    const auto now = time::nowToCardFormat();
    zizu_rav_merlo::fs::selectEFUnderDF(*card, EF::DOWNLOAD_TIMESTAMP.fid, guard);
    zizu_rav_merlo::fs::updateEFBinary(*card, {now.begin(), now.end()}, guard);
}

} // namespace merlocard

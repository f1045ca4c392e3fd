// The download sequence of a DriverCard: which files, in which order, signed or not.
#include <iostream>

#include "DriverCard.h"
#include "DriverCardEntryInfo.h"
#include "EF.h"
#include "G2Download.h"
#include "downloadSteps.h"
#include "esm.h"
#include "fs.h"
#include "utils.h"

namespace merlocard {

namespace {

using Bytes = std::vector<std::uint8_t>;
using download::append;
using download::reportProgress;

DriverCardEntryInfo readEntryInfo(zizu_rav::SmartCard& card, zizu_rav::SmartCard::TransactionGuard& guard)
{
    zizu_rav_merlo::fs::selectEFUnderDF(card, EF::APP_ID.fid, guard);
    return parseDriverCardEntryInfo(zizu_rav_merlo::fs::readEFBinary(card, guard, EF::APP_ID.length));
}

std::vector<EFDescriptor> downloadList(const DriverCardEntryInfo& info)
{
    return {
        EF::APP_ID,
        EF::CARD_CERT,
        EF::CA_CERT,
        EF::IDENTIFICATION,
        EF::DRIVERS_LICENSE_INFO,
        {EF::EVENTS, info.eventsSize, true},
        {EF::FAULTS, info.faultsSize, true},
        {EF::ACTIVITIES, info.activitiesSize, true},
        {EF::VEHICLES, info.vehiclesSize, true},
        {EF::PLACES, info.placesSize, true},
        EF::CURRENT_USAGE,
        EF::CONTROL_ACTIVITY,
        EF::SPECIFIC_CONDITIONS,
    };
}

void announce(const EFDescriptor& entry)
{
    std::cerr << "Downloading " << "0x" << zizu_rav::bytes2hexstr(entry.fid) << ", length: " << entry.length
              << ", signed: " << (entry.isSigned ? 1 : 0) << std::endl;
}

Bytes downloadEntry(zizu_rav::SmartCard& card, zizu_rav::SmartCard::TransactionGuard& guard,
                    const EFDescriptor& entry)
{
    return entry.isSigned ? esm::downloadESMEntrySigned(card, guard, entry.fid, entry.length)
                          : esm::downloadESMEntryUnsigned(card, guard, entry.fid, entry.length);
}

} // namespace

std::vector<std::uint8_t> DriverCard::downloadESMData(std::function<void()> progress)
{
    auto guard = card->beginTransaction();
    Bytes result;

    // ICC and IC were read from the master file when the card was opened; a card that refused them has none.
    for (const Bytes* masterFileRecord : {&iccRecord, &icRecord}) {
        reportProgress(progress);
        append(result, *masterFileRecord);
    }

    zizu_rav_merlo::fs::selectAppletOrDF(*card, TACHO_APP, guard);
    const DriverCardEntryInfo info = readEntryInfo(*card, guard);
    reportProgress(progress);

    for (const auto& entry : downloadList(info)) {
        announce(entry);
        append(result, downloadEntry(*card, guard, entry));
        reportProgress(progress);
    }
    append(result, downloadG2Application(*card, guard, progress));
    return result;
}

} // namespace merlocard

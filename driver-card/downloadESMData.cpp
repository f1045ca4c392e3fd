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

std::size_t recordsSize(const std::vector<EFDescriptor>& entries)
{
    std::size_t size = 0;
    for (const auto& entry : entries) {
        size += esm::recordSize(entry.fid, entry.length)
            + (entry.isSigned ? esm::recordSize(entry.fid, esm::G1_RECORDS.signatureSize) : 0);
    }
    return size;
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

    const auto entries = downloadList(info);
    result.reserve(result.size() + recordsSize(entries));
    for (const auto& entry : entries) {
        announce(entry);
        append(result, downloadEntry(*card, guard, entry));
        reportProgress(progress);
    }
    downloadG2Application(*card, guard, progress, result);
    return result;
}

} // namespace merlocard

#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "DownloadObserver.h"
#include "DriverID.h"
#include "RecordedSteps.h"
#include "SmartCard.h"

namespace merlocard {

// One open driver card. Every operation runs in a transaction of its own and starts it by selecting the
// application it works in: between two transactions another program may have selected anything. What happens is
// reported to the observer, which must outlive the DriverCard.
class DriverCard {
public:
    // Reads EF ICC and EF IC from the master file, then opens the first-generation application. Once `stop` is
    // requested, the opening and the download end with DownloadStopped at their next step; a stamp begun is
    // finished, so that both applications agree.
    DriverCard(std::unique_ptr<zizu_rav::SmartCard> card, DownloadObserver& observer, std::stop_token stop = {});

    // typeOfTachographCardId, the first byte of the application identification read at opening: only a driver
    // card (1) holds a driver's data; workshop, control and company cards share the application's layout.
    std::uint8_t cardType() const { return typeOfCard; }
    bool isDriverCard() const { return typeOfCard == DRIVER_CARD_TYPE; }

    DriverID downloadDriverID();
    std::chrono::system_clock::time_point downloadLastDownloadTime();
    // Writes the current time into the first-generation application and, where the card has one, into the
    // second-generation application.
    void updateLastDownloadTime();
    // The whole card as download-file records: ICC and IC, the first-generation application and, where the
    // card has one, the second-generation application.
    std::vector<std::uint8_t> downloadESMData();
    // The later of the applications' last-download times as downloadESMData read them, before this download's
    // stamp: nothing when neither lies after the card's issue date (a card never downloaded), or before
    // downloadESMData.
    std::optional<std::chrono::sys_seconds> previousDownload() const { return previousDownloadTime; }

    static constexpr std::uint8_t DRIVER_CARD_TYPE = 1;

private:
    void stopIfAsked() const;

    std::unique_ptr<zizu_rav::SmartCard> card;
    DownloadObserver* observer;
    std::stop_token stop;
    // The master file's files, read at the opening: handed on when the download begins.
    RecordedSteps masterFileSteps;
    std::uint8_t typeOfCard = 0;
    std::optional<std::chrono::sys_seconds> previousDownloadTime;
};

} // namespace merlocard

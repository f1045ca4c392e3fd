#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "DriverID.h"
#include "SmartCard.h"

namespace merlocard {

// One open driver card. Every operation runs in a transaction of its own and starts it by selecting the
// application it works in: between two transactions another program may have selected anything.
class DriverCard {
public:
    // Reads EF ICC and EF IC from the master file, then opens the first-generation application.
    explicit DriverCard(std::unique_ptr<zizu_rav::SmartCard> card);

    DriverID downloadDriverID();
    std::chrono::system_clock::time_point downloadLastDownloadTime();
    // Writes the current time into the first-generation application and, where the card has one, into the
    // second-generation application.
    void updateLastDownloadTime();
    // The whole card as download-file records: ICC and IC, the first-generation application and, where the
    // card has one, the second-generation application. `progress`, unless empty, is called after each step.
    std::vector<std::uint8_t> downloadESMData(std::function<void()> progress);

private:
    std::unique_ptr<zizu_rav::SmartCard> card;
    // Empty when the card refused to select the file.
    std::vector<std::uint8_t> iccRecord;
    std::vector<std::uint8_t> icRecord;
};

} // namespace merlocard

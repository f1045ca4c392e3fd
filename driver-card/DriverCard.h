#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "DriverID.h"
#include "SmartCard.h"

namespace merlocard {

// One open driver card with its tachograph application selected. Every operation runs in a
// transaction of its own and relies on the application that the constructor selected.
class DriverCard {
public:
    explicit DriverCard(std::unique_ptr<zizu_rav::SmartCard> card);

    DriverID downloadDriverID();
    std::chrono::system_clock::time_point downloadLastDownloadTime();
    void updateLastDownloadTime();
    // The whole card as download-file records; `progress`, unless empty, is called after each step.
    std::vector<std::uint8_t> downloadESMData(std::function<void()> progress);

private:
    std::unique_ptr<zizu_rav::SmartCard> card;
};

} // namespace merlocard

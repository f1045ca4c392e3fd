#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "DriverID.h"
#include "activityPeriod.h"

namespace merlocard {

// What a depot needs to know of a card download file, read from its records without checking them: the card's
// identification and the days its activity data covers, both from the newest application the download holds
// (the second generation's where it has one).
struct DownloadFacts {
    DriverID driver;
    // Nothing when the download lacks the activity data or its buffer holds no period.
    std::optional<ActivityPeriod> period;
    bool secondGeneration;
};

// The bytes are no card download: not a sequence of records, or without the card's identification.
class NotACardDownload : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

DownloadFacts downloadFacts(std::span<const std::uint8_t> file);

} // namespace merlocard

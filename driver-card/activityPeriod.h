#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace merlocard {

// The days a driver card's activity data covers: the dates of its oldest and newest daily records.
struct ActivityPeriod {
    std::chrono::sys_seconds oldest;
    std::chrono::sys_seconds newest;
    bool operator==(const ActivityPeriod&) const = default;
};

// Reads the period from the content of EF Driver_Activity_Data (CardDriverActivity): the pointers to the oldest
// and newest records, then the cyclic buffer of daily records, which wrap byte by byte at its end. Walks from the
// newest record back to the oldest, each record's dates older than the last. Nothing ("period unknown") for
// content that does not hold such a walk: a pointer outside the buffer, a record length below the record's
// 12-byte header or above the buffer, dates out of order, or more steps than records fit in the buffer.
std::optional<ActivityPeriod> activityPeriod(std::span<const std::uint8_t> driverActivityData);

} // namespace merlocard

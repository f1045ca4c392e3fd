#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "station/ReaderWatch.h"

// Watches asked to stop, kept until their threads have ended, so that no one waits for them: a reader removed
// while its command runs must not hold the station's main loop nor the other readers.
class RetiredWatches {
public:
    void add(std::unique_ptr<ReaderWatch> watch);
    // Joins those that have ended, which takes no time.
    void joinEnded();
    // Waits for every one until `deadline`; those whose threads are still running then are left, not joined.
    std::vector<const ReaderWatch*> stuckAfter(std::chrono::steady_clock::time_point deadline);

private:
    std::vector<std::unique_ptr<ReaderWatch>> watches;
};

#pragma once

#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "Reader.h"
#include "station/ReaderWatch.h"
#include "station/RetiredWatches.h"
#include "station/StationLog.h"
#include "station/StationSettings.h"

// The watched readers of one run of the PC/SC service, each with its watch. A watch that goes is asked to stop and
// handed to `retired`, which lets its thread end in its own time.
class ReaderSet {
public:
    ReaderSet(const StationSettings& settings, StationLog& log, RetiredWatches& retired, std::stop_token station);
    // Retires every watch, as the service's run ends.
    ~ReaderSet();
    ReaderSet(const ReaderSet&) = delete;
    ReaderSet& operator=(const ReaderSet&) = delete;

    // Starts a watch for each new reader the settings name and retires those of readers that have gone, saying so.
    void update(const std::vector<zizu_rav::Reader>& readers);
    // A watch that ended while its reader is still listed starts again; a failure of its own is said once.
    void restartEnded();
    // `why` ends the lines of what the watches cut short.
    void retireAll(const std::string& why);

private:
    void start(const std::string& name);

    const StationSettings& settings;
    StationLog& log;
    RetiredWatches& retired;
    std::stop_token station;
    std::map<std::string, std::unique_ptr<ReaderWatch>> watches;
    std::map<std::string, std::string> reportedFailures;
};

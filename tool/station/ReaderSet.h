#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Reader.h"
#include "station/ReaderWatch.h"
#include "station/StationLog.h"
#include "station/StationSettings.h"

// The watched readers of one run of the PC/SC service, each with its watch. Destroying the set ends every watch
// and so lets go of every context and card of that run.
class ReaderSet {
public:
    ReaderSet(const StationSettings& settings, StationLog& log, const StopCheck& stop);

    // Starts a watch for each new reader the settings name and ends those of readers that have gone, saying so.
    void update(const std::vector<zizu_rav::Reader>& readers);
    // A watch that ended while its reader is still listed starts again; a failure of its own is said once.
    void restartEnded();

private:
    void start(const std::string& name);

    const StationSettings& settings;
    StationLog& log;
    const StopCheck& stop;
    std::map<std::string, std::unique_ptr<ReaderWatch>> watches;
    std::map<std::string, std::string> reportedFailures;
};

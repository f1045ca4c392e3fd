#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "station/StationLog.h"
#include "verifier/Roots.h"

// Which root files the station has said it skips, so that each is said once per file and change of reason, not
// once per download; shared by every reader's thread.
class SkippedRoots {
public:
    // The files skipped by the latest reading of the roots; returns those not said before, or said with another
    // reason. Files no longer skipped are forgotten, so that they are said again should they be skipped again.
    std::vector<merlocard::verifier::SkippedFile> news(const std::vector<merlocard::verifier::SkippedFile>& skipped);

private:
    std::mutex lock;
    std::map<std::string, std::string> said; // path: reason
};

// "Roots: skipped <path>: <reason>", a warning, for each file.
void reportSkippedRoots(const std::vector<merlocard::verifier::SkippedFile>& skipped, StationLog& log);

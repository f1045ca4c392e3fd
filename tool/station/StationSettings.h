#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "station/ExecCommand.h"
#include "station/SkippedRoots.h"
#include "run/TrustedRoots.h"
#include "text/DepotText.h"

// What the station is told to do.
struct StationSettings {
    // Readers to watch: those called so, or whose name contains one of these; empty: every reader.
    std::vector<std::string> readerNames;
    // Where downloads go, each under its standard name.
    std::string outputDirectory = ".";
    // The character set of the output, read once before any thread starts.
    std::string charset;
    // What each download is checked against before its card is stamped.
    RootSources roots;
    // Run after each driver card's run, whether it left a file or not.
    std::optional<ExecCommand> exec;
    // How long after a download its card is due again.
    int dueDays = DEFAULT_DUE_DAYS;
    // Which skipped root files have been said, by every reader's thread.
    std::shared_ptr<SkippedRoots> skippedRoots = std::make_shared<SkippedRoots>();
};

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "station/ExecCommand.h"
#include "run/TrustedRoots.h"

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
    // Run after each download that left a file.
    std::optional<ExecCommand> exec;
};

// Whether the station is to stop; asked often, from every thread.
using StopCheck = std::function<bool()>;

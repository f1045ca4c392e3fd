#pragma once

#include <optional>
#include <string>
#include <vector>

#include "verifier/Roots.h"

// What the station is set up with, as its first line tells it.
struct StationStart {
    std::string version;
    std::string outputDirectory;
    // The -r names; none: every reader.
    std::vector<std::string> readerNames;
    std::vector<merlocard::verifier::RootInfo> roots;
    std::optional<std::string> exec;
};

// "started driver-card-download 0.1.0; output /srv/downloads; readers: all; roots: G1 root fd45432000ffff01
// (built in), G2 root fd45432001ffff01 (built in); exec: none"
std::string stationStartText(const StationStart& start);

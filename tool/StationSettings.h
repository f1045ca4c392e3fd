#pragma once

#include <string>
#include <vector>

// What the station is told to do.
struct StationSettings {
    // Readers to watch: those called so, or whose name contains one of these; empty: every reader.
    std::vector<std::string> readerNames;
    // Where downloads go, each under its standard name.
    std::string outputDirectory = ".";
    // The character set of the output, read once before any thread starts.
    std::string charset;
};

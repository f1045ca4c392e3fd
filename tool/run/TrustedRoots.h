#pragma once

#include <string>
#include <vector>

#include "verifier/Roots.h"

// Where a new root or link certificate is installed by adding a file.
inline constexpr const char* SYSTEM_ROOTS_DIRECTORY = "/etc/driver-card-download/roots/";

// Where the roots for checking downloads come from, besides the European roots built in.
struct RootSources {
    std::vector<std::string> directories;
    bool systemDirectory = true; // when it exists
};

struct TrustedRoots {
    merlocard::verifier::Roots roots;
    // Files that hold no root: each is left out with a warning and never stops a download.
    std::vector<merlocard::verifier::SkippedFile> skipped;
};

// Read afresh for every download, so that a root installed while a station runs counts at once.
TrustedRoots loadRoots(const RootSources& sources);

#pragma once

#include <string>
#include <vector>

#include "run/TrustedRoots.h"

// Checks download files already on disk against the roots, without any reader: one line per file on standard
// output (a file that cannot be read as a download: on standard error). Returns the exit status: 0 when every
// file verifies, 3 when any does not (also when only a second-generation chain ends at a root that is not
// installed), else 2 when any cannot be read or is no card download.
int verifyFiles(const std::vector<std::string>& files, const RootSources& roots);

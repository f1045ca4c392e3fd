#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// Checks of what the station is set up with, made before any card is touched, so that a setup it cannot run with
// is refused at once, with EXIT_USAGE, instead of failing every card.

// The message names the problem.
class SetupRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Each --roots directory exists and can be read.
void checkRootsDirectories(const std::vector<std::string>& directories);
// The output directory exists and takes new files.
void checkOutputDirectory(const std::string& directory);
// The --exec command's program is found as the station would run it (PATH searched for a name without a '/')
// and may be run.
void checkExecProgram(const std::string& command);

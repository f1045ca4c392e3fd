#pragma once

#include "text/UsageError.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// What the user asked for on the command line.
struct CommandLine {
    enum class Action { DOWNLOAD, HELP, VERSION, LIST_READERS, VERIFY, WATCH };

    Action action = Action::DOWNLOAD;
    // At most one, except in --watch.
    std::vector<std::string> readers;
    std::optional<std::string> output;
    // Directories of roots for checking downloads, besides the built-in ones.
    std::vector<std::string> roots;
    // Leave out the system's roots directory.
    bool noSystemRoots = false;
    // The download files that --verify checks.
    std::vector<std::string> files;
    // --watch: the command run after each download.
    std::optional<std::string> exec;
};

// `arguments` without the program name. Help wins over version, version over listing, listing over checking
// files, checking files over watching, watching over a download.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The full text for --help, and the short form shown after a usage error.
std::string helpText();
std::string usageSynopsis();

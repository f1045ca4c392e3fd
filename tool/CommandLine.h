#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// What the user asked for on the command line.
struct CommandLine {
    enum class Action { DOWNLOAD, HELP, VERSION, LIST_READERS, WATCH };

    Action action = Action::DOWNLOAD;
    // At most one, except in --watch.
    std::vector<std::string> readers;
    std::optional<std::string> output;
};

// An argument the tool does not understand; the message names it.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `arguments` without the program name. Help wins over version, version over listing, listing over watching,
// watching over a download.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The full text for --help, and the short form shown after a usage error.
std::string helpText();
std::string usageSynopsis();

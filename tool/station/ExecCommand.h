#pragma once

#include <chrono>
#include <string>
#include <vector>

// The outcome of a download as the --exec command is told it, in its last argument.
enum class DownloadOutcome { VERIFIED, WARNING, FAILED };

// How a command run by ExecCommand ended.
struct CommandEnd {
    enum class How {
        EXITED,      // `number` is its exit status
        SIGNALLED,   // `number` is the signal that ended it
        TIMED_OUT,   // killed at the timeout
        STOPPED,     // killed because a stop was requested (StopSignals)
        NOT_STARTED, // `number` is the errno of the failed start
    };
    How how;
    int number;

    // One line's worth, e.g. "exited with status 0" or "could not start: No such file or directory".
    std::string description() const;
};

// The --exec command: run after each download, without a shell, with the file's path and the outcome appended.
class ExecCommand {
public:
    // Splits `command` (commandWords); throws UsageError when it cannot be split.
    ExecCommand(const std::string& command, std::chrono::milliseconds timeout);

    // Runs it to its end, its timeout or a stop request, whichever comes first; a child still running then is
    // killed with its process group, and reaped. The child gets default signal handling, an empty signal mask, a
    // process group of its own and only descriptors 0, 1 and 2, whatever the caller has.
    CommandEnd runFor(const std::string& path, DownloadOutcome outcome) const;

private:
    std::vector<std::string> words;
    std::chrono::milliseconds timeout;
};

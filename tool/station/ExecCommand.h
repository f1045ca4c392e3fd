#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>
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
        STOPPED,     // ended because its run was asked to stop
        NOT_STARTED, // `number` is the errno of the failed start
    };
    How how;
    int number;
    // Whether processes it left in its process group had to be ended after it.
    bool leftoversEnded = false;

    // One line's worth, e.g. "exited with status 0" or "could not start: No such file or directory".
    std::string description() const;

private:
    std::string howItEnded() const;
};

// The --exec command: run after each download, without a shell, with the file's path and the outcome appended.
class ExecCommand {
public:
    // Splits `command` (commandWords); throws UsageError when it cannot be split.
    ExecCommand(const std::string& command, std::chrono::milliseconds timeout);

    // Runs it to its end, its timeout or `stop`, whichever comes first; a command still running then gets SIGTERM
    // with its process group, and SIGKILL a second later. Whatever it leaves running in its group when it exits is
    // ended the same way. The child gets default signal handling, an empty signal mask, a process group of its own
    // and only descriptors 0, 1 and 2, whatever the caller has; 1 and 2 go into a pipe, whose text reaches `output`
    // as whole lines, at most OUTPUT_LIMIT bytes of it, while the command runs.
    CommandEnd runFor(const std::string& path, DownloadOutcome outcome, std::stop_token stop = {},
                      const std::function<void(const std::string&)>& output = {}) const;

    static constexpr std::size_t OUTPUT_LIMIT = 4096;

private:
    std::vector<std::string> words;
    std::chrono::milliseconds timeout;
};

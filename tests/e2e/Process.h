#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace e2e {

struct ProcessResult {
    int exitStatus; // 128 + signal number when a signal ended the process
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::vector<std::string> argv;
    std::filesystem::path workingDirectory = std::filesystem::current_path();
    std::map<std::string, std::string> extraEnvironment;
    std::chrono::seconds timeout{60};
    // Told the child's pid once it runs, e.g. to signal it; the pid stays the child's until runProcess returns.
    std::function<void(pid_t)> started{};
};

// Runs the program to its end, collecting both output streams. A program
// still running at the timeout is killed and reported with SIGKILL's status.
ProcessResult runProcess(const ProcessOptions& options);

// A program running in the background (a station), its output collected as it comes, so that a test reads
// lines while it still runs. Killed with SIGKILL if still running when destroyed.
class RunningProcess {
public:
    explicit RunningProcess(const ProcessOptions& options);
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    pid_t pid() const { return child; }
    // Complete lines of standard output so far.
    std::vector<std::string> lines() const;
    std::string err() const;
    // The lines that match the ECMAScript `pattern` once there are `count` of them, or all there are at the
    // timeout.
    std::vector<std::string> waitForLines(const std::string& pattern, std::size_t count,
                                          std::chrono::milliseconds timeout) const;
    void signal(int signalNumber) const;
    // The exit status (128 + signal number when a signal ended it); -1 if still running at the timeout.
    int waitForExit(std::chrono::milliseconds timeout);

private:
    void collect(int outFd, int errFd);
    std::vector<std::string> linesSoFar() const; // with the lock held

    pid_t child = -1;
    bool reaped = false;
    int exitStatus = -1;
    mutable std::mutex lock;
    mutable std::condition_variable arrived;
    std::string out;
    std::string errText;
    bool outputClosed = false;
    std::thread reader;
};

} // namespace e2e

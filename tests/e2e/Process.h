#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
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

} // namespace e2e

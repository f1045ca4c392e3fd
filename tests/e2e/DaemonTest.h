#pragma once

#include "Paths.h"
#include "ExpectedFiles.h"
#include "PrivateDaemon.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <unistd.h>

namespace e2e {

// Tests against a private pcscd, which needs root for its mount namespace.
class DaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "a private pcscd needs root for its mount namespace";
    }

    // The tool trusts the simulated card's test roots, and no roots installed on the machine.
    static ProcessResult runTool(const PrivateDaemon& daemon, const std::filesystem::path& workingDirectory,
                                 const std::vector<std::string>& arguments = {})
    {
        std::vector<std::string> argv = paths::toolWithTestRoots();
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runToolAsIs(daemon, workingDirectory, argv);
    }

    // `argv` whole, the tool first; the "Verified:" and "Depot:" lines checked as expected::withVerifiedLineChecked
    // and expected::withDepotLineChecked do.
    static ProcessResult runToolAsIs(const PrivateDaemon& daemon, const std::filesystem::path& workingDirectory,
                                     const std::vector<std::string>& argv)
    {
        ProcessResult result = daemon.runClient(argv, workingDirectory);
        result.err = expected::withDepotLineChecked(expected::withVerifiedLineChecked(result.err));
        return result;
    }
};

inline std::uint32_t secondsNow()
{
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// What a test leaves in the directory as the result of an earlier run.
inline const std::vector<std::uint8_t> PREVIOUS_DOWNLOAD{'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'r', 'u', 'n'};

// A control file made of the given "key = value" lines.
inline std::string controlText(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

} // namespace e2e

// A station set up so that it cannot work is refused at start, with 64 and one line naming the problem, before
// the PC/SC service is asked anything.
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Files.h"
#include "PcscDouble.h"
#include "ScratchDirectory.h"
#include "ToolRun.h"

namespace {

namespace fs = std::filesystem;

// Both members take the scratch path because it is only known when the test runs.
struct SetupCase {
    std::string name;
    // The options after --watch, given the scratch directory; and the line expected.
    std::function<std::vector<std::string>(const fs::path&)> options;
    std::function<std::string(const fs::path&)> refusal;
};

void PrintTo(const SetupCase& c, std::ostream* os)
{
    *os << c.name;
}

// Writes a one-line shell script and sets exactly the given permissions, so a case can offer a
// file where a directory is expected or one without the execute bit.
fs::path fileWithMode(const fs::path& path, fs::perms mode)
{
    testfiles::writeBytes(path, {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
    fs::permissions(path, mode);
    return path;
}

class StationSetup : public testing::TestWithParam<SetupCase> {
protected:
    // The PC/SC double is reset on both sides so the call count checked below covers only this
    // test.
    void SetUp() override { pcsc_double::reset(); }
    void TearDown() override { pcsc_double::reset(); }
};

TEST_P(StationSetup, IsRefusedWithOneLineBeforeThePcscServiceIsAsked)
{
    const testfiles::ScratchDirectory scratch("station-setup");
    std::vector<std::string> arguments{"--watch"};
    // The options are built once the scratch directory exists and are appended after --watch.
    const auto options = GetParam().options(scratch.path());
    arguments.insert(arguments.end(), options.begin(), options.end());

    const auto outcome = testsupport::runTool(arguments);

    // A refused setup must exit with 64, and the message must be the only line on standard error.
    EXPECT_EQ(outcome.status, 64);
    EXPECT_EQ(outcome.err, "driver-card-download: " + GetParam().refusal(scratch.path()) + "\n");
    EXPECT_EQ(outcome.out, "");
    // No SCardEstablishContext call shows the check ran before the PC/SC service was contacted.
    EXPECT_EQ(pcsc_double::countOf("SCardEstablishContext"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, StationSetup,
    testing::Values(
        SetupCase{"OutputDirectoryMissing",
                  [](const fs::path& dir) { return std::vector<std::string>{"-o", (dir / "nosuchdir").string()}; },
                  [](const fs::path& dir) {
                      return "--watch needs a directory to write to: " + (dir / "nosuchdir").string() + " is none";
                  }},
        SetupCase{"RootsDirectoryMissing",
                  [](const fs::path& dir) {
                      return std::vector<std::string>{"-o", dir.string(), "--roots", (dir / "roots").string()};
                  },
                  [](const fs::path& dir) {
                      // The missing directory is reported with the system's text for ENOENT.
                      return "the --roots directory " + (dir / "roots").string()
                          + " cannot be read: No such file or directory";
                  }},
        SetupCase{"RootsDirectoryIsAFile",
                  [](const fs::path& dir) {
                      return std::vector<std::string>{"-o", dir.string(), "--roots",
                                                      fileWithMode(dir / "roots", fs::perms::owner_read).string()};
                  },
                  [](const fs::path& dir) {
                      // A plain file given as --roots is reported with the system's text for
                      // ENOTDIR.
                      return "the --roots directory " + (dir / "roots").string() + " cannot be read: Not a directory";
                  }},
        SetupCase{"ExecProgramNotInPath",
                  [](const fs::path& dir) {
                      // Only the first word of the command is looked up in PATH, and the message
                      // names only that word, without --fast.
                      return std::vector<std::string>{"-o", dir.string(), "--exec", "no-such-upload-program --fast"};
                  },
                  [](const fs::path&) {
                      return std::string("the --exec program no-such-upload-program is not found in PATH");
                  }},
        SetupCase{"ExecProgramMissing",
                  [](const fs::path& dir) {
                      return std::vector<std::string>{"-o", dir.string(), "--exec", (dir / "upload").string()};
                  },
                  [](const fs::path& dir) {
                      return "the --exec program " + (dir / "upload").string()
                          + " cannot be run: No such file or directory";
                  }},
        SetupCase{"ExecProgramNotExecutable",
                  [](const fs::path& dir) {
                      // Read and write but no execute bit, so running it fails with EACCES.
                      const auto script = fileWithMode(dir / "upload", fs::perms::owner_read | fs::perms::owner_write);
                      return std::vector<std::string>{"-o", dir.string(), "--exec", script.string()};
                  },
                  [](const fs::path& dir) {
                      return "the --exec program " + (dir / "upload").string() + " cannot be run: Permission denied";
                  }},
        SetupCase{"ExecProgramIsADirectory",
                  [](const fs::path& dir) {
                      return std::vector<std::string>{"-o", dir.string(), "--exec", dir.string()};
                  },
                  [](const fs::path& dir) {
                      // A directory is refused with the tool's own wording rather than a system
                      // message.
                      return "the --exec program " + dir.string() + " cannot be run: not a file";
                  }}),
    [](const testing::TestParamInfo<SetupCase>& info) { return info.param.name; });

} // namespace

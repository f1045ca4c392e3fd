// The station tells its setup as it starts, and refuses one it cannot work with before any card is touched; under
// journald its lines carry their priority. Read while the station runs, through a private pcscd.

#include "Files.h"
#include "ScratchDirectory.h"
#include "StationE2eSupport.h"

#include <gmock/gmock.h>

#include <chrono>
#include <ostream>

#include <signal.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::SizeIs;

// How long each wait for a line lasts before it gives up.
constexpr auto PATIENCE = 15s;

class StationStartTest : public DaemonTest {
protected:
    void SetUp() override
    {
        DaemonTest::SetUp();
        // The output directory must exist. The refusal cases that name another directory also
        // check that this one stays empty.
        std::filesystem::create_directory(downloads);
    }

    // An inserted driver card that logs every command it receives, so a test can check whether the
    // station reached the card.
    std::string readerControl(const std::string& surname) const
    {
        return driverCard(surname, true, {"apdu-log = " + apduLog.string()});
    }

    const testfiles::ScratchDirectory work{"e2e-station-start"};
    const std::filesystem::path downloads = work.path() / "downloads";
    // Derived from the scratch directory, so it is declared after work.
    const std::filesystem::path apduLog = work.path() / "apdu.log";
};

TEST_F(StationStartTest, firstTellsItsSetupAndEachRootThenEachSkippedRootFile)
{
    const auto roots = work.path() / "roots";
    std::filesystem::copy(paths::TEST_ROOTS, roots);
    // A file in the roots directory that is not a root, so the station must say it skips it.
    testfiles::writeBytes(roots / "README", {'x', '\n'});
    const PrivateDaemon daemon({readerControl("ALPHA")});
    const auto station = startStation(daemon, downloads,
                                      {"--roots", roots.string(), "-r", "Virtual", "--exec", "/bin/true --quiet"});

    ASSERT_THAT(station->waitForLines("card downloaded", 1, PATIENCE), SizeIs(1)) << station->err();
    station->signal(SIGTERM);
    EXPECT_EQ(station->waitForExit(2s), 0);
    const auto lines = station->lines();
    // At least the setup line, the skipped-root line and a download line.
    ASSERT_GE(lines.size(), 3u);
    // E2E_TOOL_VERSION must expand to a string literal, since it is joined to its neighbours at
    // compile time. The built-in roots come first; the loaded roots follow, at least one of them.
    EXPECT_THAT(lines[0], MatchesRegex(LINE_TIME + "Station: started driver-card-download " E2E_TOOL_VERSION
                                       "; output " + downloads.string() + "; readers: \"Virtual\"; roots: "
                                       "G1 root fd45432000ffff01 \\(built in\\), "
                                       "G2 root fd45432001ffff01 \\(built in\\), "
                                       "(G[12] root [0-9a-f]{16} \\([^)]+\\)(, )?)+; exec: /bin/true --quiet"));
    // The copied G1 test root is listed with the file it came from.
    EXPECT_THAT(lines[0], HasSubstr(", G1 root fd54535401ffff01 (" + (roots / "g1-test-root.bin").string() + "), "));
    EXPECT_THAT(lines[1], MatchesRegex(LINE_TIME + "Roots: skipped " + (roots / "README").string() + ": .+"));
    // The skip is said once, even though a download reads the roots again.
    EXPECT_THAT(station->waitForLines("Roots: skipped", 0, 0ms), SizeIs(1));
}

// Options and messages are functions of the scratch directory, because the paths they name differ
// in each test.
struct RefusalCase {
    const char* name;
    // The options after --watch and --output, given the scratch directory.
    std::vector<std::string> (*options)(const std::filesystem::path&);
    // The expected text after "driver-card-download: " on standard error.
    std::string (*refusal)(const std::filesystem::path&);
};

void PrintTo(const RefusalCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// Reuses StationStartTest's scratch directory, downloads and apdu log.
class StationRefusalTest : public StationStartTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(StationRefusalTest, exitsWith64AndOneLineBeforeAnyCardIsTouched)
{
    const PrivateDaemon daemon({readerControl("ALPHA")});
    std::vector<std::string> argv = paths::toolWithTestRoots();
    // Only --watch is given here; each case supplies its own -o and other options.
    argv.insert(argv.end(), {"--watch"});
    const auto options = GetParam().options(work.path());
    argv.insert(argv.end(), options.begin(), options.end());

    // runClient runs the tool to its end, unlike the RunningProcess of the other tests.
    const auto run = daemon.runClient(argv, work.path());

    EXPECT_EQ(run.exitStatus, 64);
    EXPECT_EQ(run.err, "driver-card-download: " + GetParam().refusal(work.path()) + "\n");
    EXPECT_EQ(run.out, "");
    // An empty apdu log proves the refusal came before any command reached the card.
    EXPECT_THAT(testfiles::linesOf(apduLog), IsEmpty()) << "a command reached the card";
    EXPECT_THAT(testfiles::directoryEntries(downloads), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Setups, StationRefusalTest,
    ::testing::Values(
        RefusalCase{"mistypedRootsDirectory",
                    [](const std::filesystem::path& dir) {
                        // The roots directory named here does not exist, while the output
                        // directory does.
                        return std::vector<std::string>{"-o", (dir / "downloads").string(), "--roots",
                                                        (dir / "rots").string()};
                    },
                    [](const std::filesystem::path& dir) {
                        return "the --roots directory " + (dir / "rots").string()
                            + " cannot be read: No such file or directory";
                    }},
        RefusalCase{"missingOutputDirectory",
                    [](const std::filesystem::path& dir) {
                        return std::vector<std::string>{"-o", (dir / "nosuchdir").string()};
                    },
                    [](const std::filesystem::path& dir) {
                        return "--watch needs a directory to write to: " + (dir / "nosuchdir").string() + " is none";
                    }},
        RefusalCase{"execProgramNotFound",
                    [](const std::filesystem::path& dir) {
                        // Only the command's first word is looked up in PATH, and only that word
                        // appears in the message.
                        return std::vector<std::string>{"-o", (dir / "downloads").string(), "--exec",
                                                        "uplaod-downloads --to fleet"};
                    },
                    [](const std::filesystem::path&) {
                        return std::string("the --exec program uplaod-downloads is not found in PATH");
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// As systemd starts it: standard output is the journal's stream, which JOURNAL_STREAM names by device and inode.
TEST_F(StationStartTest, givesEachLineItsPriorityAndNoTimeWhenWritingToTheJournal)
{
    const auto roots = work.path() / "roots";
    std::filesystem::copy(paths::TEST_ROOTS, roots);
    testfiles::writeBytes(roots / "README", {'x', '\n'});
    // A second reader whose card fails verification, so a failure line, with its own priority,
    // appears too.
    const PrivateDaemon daemon({readerControl("ALPHA"), driverCard("BRAVO", true, {"spoil-signature = g1 2"})});
    // JOURNAL_STREAM is set to the device and inode of the shell's standard output; -L follows the
    // /proc link to the file itself. "sh" becomes $0, so "$@" is the tool and its options. exec
    // keeps the same standard output, so the variable names the station's own stream.
    std::vector<std::string> argv{"/bin/sh", "-c",
                                  R"(JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1) && export JOURNAL_STREAM &&
                                     exec "$@")",
                                  "sh", paths::TOOL.string(), "--roots", roots.string(), "--no-system-roots", "--watch",
                                  "--output", downloads.string()};
    RunningProcess station({argv, work.path(), daemon.clientEnvironment(), std::chrono::seconds(600)});

    ASSERT_THAT(station.waitForLines("card downloaded", 1, PATIENCE), SizeIs(1)) << station.err();
    ASSERT_THAT(station.waitForLines("card failed", 1, PATIENCE), SizeIs(1));
    station.signal(SIGTERM);
    EXPECT_EQ(station.waitForExit(2s), 0);
    const auto lines = station.lines();
    ASSERT_GE(lines.size(), 5u);
    // Under the journal, a failure line starts with priority 3 and no time.
    EXPECT_THAT(station.waitForLines("^<3>Virtual Reader 1 [0-9]{2} 00: card failed: BRAVO", 0, 0ms), SizeIs(1));
    // The setup line carries priority 6, and the skipped root file priority 4.
    EXPECT_THAT(lines[0], MatchesRegex("<6>Station: started driver-card-download .*"));
    EXPECT_THAT(lines[1], MatchesRegex("<4>Roots: skipped .*/README: .*"));
    // Every line carries one of the priorities 3, 4 or 6, then its source, a colon and lower-case
    // text, with no time before it.
    for (const auto& line : lines)
        EXPECT_THAT(line, MatchesRegex("<[346]>[^:]+: [a-z].*"));
    EXPECT_THAT(station.waitForLines("^<6>Virtual Reader 0 [0-9]{2} 00: card downloaded: ALPHA", 0, 0ms), SizeIs(1));
}

// Not for the journal: the same variable naming another file leaves the lines as they are.
TEST_F(StationStartTest, keepsItsTimeWhenJournalStreamNamesAnotherFile)
{
    const PrivateDaemon daemon({readerControl("ALPHA")});
    auto environment = daemon.clientEnvironment();
    // A device and inode that do not match the station's standard output.
    environment["JOURNAL_STREAM"] = "1:1";
    std::vector<std::string> argv = paths::toolWithTestRoots();
    argv.insert(argv.end(), {"--watch", "--output", downloads.string()});
    RunningProcess station({argv, work.path(), environment, std::chrono::seconds(600)});

    ASSERT_THAT(station.waitForLines("card downloaded", 1, PATIENCE), SizeIs(1)) << station.err();
    station.signal(SIGTERM);
    EXPECT_EQ(station.waitForExit(2s), 0);
    // Every line still starts with its time.
    for (const auto& line : station.lines())
        EXPECT_THAT(line, MatchesRegex(LINE_TIME + "[^:]+: [a-z].*"));
}

} // namespace
} // namespace e2e

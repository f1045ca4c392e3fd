// The tool's options through the real service: help, version and usage
// errors with no service at all, choosing one of two readers by name, and
// listing the readers. Only a download may send a card command.

#include "DaemonTest.h"
#include "Files.h"
#include "ScratchDirectory.h"

#include <gmock/gmock.h>

#include <memory>
#include <ostream>
#include <utility>

#include <signal.h>

namespace e2e {
namespace {

using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// outStart and errStart are prefixes the output must begin with. An empty errStart demands an
// empty stderr.
struct NoServiceCase {
    const char* name;
    std::vector<std::string> arguments;
    int exitStatus;
    std::string outStart;
    std::string errStart;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const NoServiceCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// Not a DaemonTest, so no PC/SC service is started for these cases.
class NoServiceOptionTest : public ::testing::TestWithParam<NoServiceCase> {};

TEST_P(NoServiceOptionTest, answersWithoutAnyDaemon)
{
    const testfiles::ScratchDirectory scratch("e2e-no-daemon");
    std::vector<std::string> argv{paths::TOOL.string()};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());

    // The socket name points to a path that does not exist in the scratch directory, so any
    // attempt to reach pcscd cannot succeed and the option must be answered without it.
    const auto run = runProcess({argv, scratch.path(), {{"PCSCLITE_CSOCK_NAME", (scratch.path() / "none").string()}}});

    EXPECT_EQ(run.exitStatus, GetParam().exitStatus) << run.err;
    EXPECT_THAT(run.out, StartsWith(GetParam().outStart));
    EXPECT_THAT(run.err, StartsWith(GetParam().errStart));
    // StartsWith("") matches anything, so this line is what makes an empty errStart require an
    // empty stderr.
    EXPECT_EQ(run.err.empty(), GetParam().errStart.empty()) << run.err;
    // None of these options may write a file.
    EXPECT_THAT(testfiles::directoryEntries(scratch.path()), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Options, NoServiceOptionTest,
    ::testing::Values(
        NoServiceCase{"longHelp", {"--help"}, 0, "Usage: driver-card-download [OPTION]...\n", ""},
        NoServiceCase{"shortHelpBesideOtherOptions", {"-o", "x.ddd", "-h"}, 0, "Usage: driver-card-download", ""},
        NoServiceCase{"longVersion", {"--version"}, 0, "driver-card-download " E2E_TOOL_VERSION "\n", ""},
        NoServiceCase{"shortVersion", {"-V"}, 0, "driver-card-download " E2E_TOOL_VERSION "\n", ""},
        NoServiceCase{"unknownOption", {"--download-all"}, 64, "",
                      "driver-card-download: unknown option '--download-all'\nUsage: driver-card-download ["},
        NoServiceCase{"strayArgument", {"--help", "data.ddd"}, 64, "",
                      "driver-card-download: unexpected argument 'data.ddd'\n"},
        NoServiceCase{"readerWithoutName", {"--reader"}, 64, "",
                      "driver-card-download: option '--reader' needs a value\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NoServiceOptionTest, versionIsExactlyOneLine)
{
    const testfiles::ScratchDirectory scratch("e2e-no-daemon");
    const auto run = runProcess({{paths::TOOL.string(), "-V"}, scratch.path(),
                                 {{"PCSCLITE_CSOCK_NAME", (scratch.path() / "none").string()}}});
    // Compared in full, unlike the prefix in the table above, so no further line may follow the
    // version.
    EXPECT_EQ(run.out, "driver-card-download " E2E_TOOL_VERSION "\n");
}

using ListWithoutServiceTest = DaemonTest;

// The service stopped under a client that knows where it was: what a person at the machine can do about it.
TEST_F(ListWithoutServiceTest, saysThatPcscdIsNotRunningAndHowToStartIt)
{
    const testfiles::ScratchDirectory scratch("e2e-list-no-service");
    const PrivateDaemon daemon({controlText({})});
    // The client still knows the socket location, but nothing answers there.
    daemon.stopWith(SIGTERM);

    const auto run = daemon.runClient({paths::TOOL.string(), "-l"}, scratch.path());

    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "The PC/SC service (pcscd) is not running. Start it with: systemctl start pcscd.socket\n");
}

// Two readers, each with a card under its own holder name and its own APDU log.
class TwoReadersTest : public DaemonTest {
protected:
    void SetUp() override
    {
        DaemonTest::SetUp();
        // A skipped base setup leaves the daemon unset, and the test body is not run.
        if (IsSkipped())
            return;
        for (std::size_t i = 0; i < 2; ++i)
            apduLogs.push_back(scratch.path() / ("apdu-" + std::to_string(i) + ".log"));
        // Reader numbering follows the order of the control texts, which is why the tests match
        // the "Reader 0" and "Reader 1" names against these surnames.
        daemon = std::make_unique<PrivateDaemon>(std::vector<std::string>{
            controlText({"apdu-log = " + apduLogs[0].string(), "surname = 1 4649525354"}),    // FIRST
            controlText({"apdu-log = " + apduLogs[1].string(), "surname = 1 5345434f4e44"})}); // SECOND
        // Runs happen in a subdirectory so that the APDU logs in scratch do not show up in the
        // directory listings the tests check.
        std::filesystem::create_directory(workingDirectory());
    }

    std::filesystem::path workingDirectory() const { return scratch.path() / "run"; }
    // Each line of a reader's APDU log is one command, so zero means that card was never touched.
    std::size_t commandsSentTo(std::size_t reader) const { return testfiles::linesOf(apduLogs[reader]).size(); }

    testfiles::ScratchDirectory scratch{"e2e-two-readers"};
    std::vector<std::filesystem::path> apduLogs;
    std::unique_ptr<PrivateDaemon> daemon;
};

TEST_F(TwoReadersTest, downloadsFromTheReaderWhoseNameContainsTheGivenText)
{
    // "Reader 1" is contained in only one of the two names.
    const auto run = runTool(*daemon, workingDirectory(), {"--reader", "Reader 1"});

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_THAT(run.err, StartsWith("Driver: SECOND, ERIKA MARIA\n"));
    EXPECT_THAT(testfiles::directoryEntries(workingDirectory()), ElementsAre("data.ddd"));
    // A complete download sends well over 100 commands, while the reader not chosen must get none.
    EXPECT_EQ(commandsSentTo(0), 0u);
    EXPECT_GT(commandsSentTo(1), 100u);
}

TEST_F(TwoReadersTest, downloadsFromTheReaderWithTheExactName)
{
    const auto listing = runTool(*daemon, workingDirectory(), {"-l"});
    const auto start = listing.out.find("Virtual Reader 0");
    ASSERT_NE(start, std::string::npos) << listing.out;
    // The exact name is the listing line up to ": ". For example, "Virtual Reader 0 00 00: card
    // present" gives "Virtual Reader 0 00 00".
    const auto exactName = listing.out.substr(start, listing.out.find(": ", start) - start);

    // The value is attached to "-r" with no space between them.
    const auto run = runTool(*daemon, workingDirectory(), {"-r" + exactName});

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_THAT(run.err, StartsWith("Driver: FIRST, ERIKA MARIA\n"));
    EXPECT_GT(commandsSentTo(0), 100u);
    EXPECT_EQ(commandsSentTo(1), 0u);
}

TEST_F(TwoReadersTest, refusesAnAmbiguousOrMissingNameListingTheReaders)
{
    const auto listing = runTool(*daemon, workingDirectory(), {"--list-readers"});
    // Pins the listing to exactly two known lines before it is used to build the expected error
    // text.
    ASSERT_THAT(listing.out, MatchesRegex("(Virtual Reader [01] 0[01] 00: card present\n){2}"));
    std::string indentedListing;
    // Prefixes each line with two spaces and keeps its newline. For example, "A\nB\n" becomes "
    // A\n  B\n". After the last newline, line equals size and the loop ends.
    for (std::size_t line = 0; line < listing.out.size(); line = listing.out.find('\n', line) + 1)
        indentedListing += "  " + listing.out.substr(line, listing.out.find('\n', line) + 1 - line);
    // "Virtual" matches both readers and "Omnikey" matches neither. Both runs exit with 1 and the
    // same indented listing.
    for (const auto& [name, problem] : {std::pair<std::string, std::string>{"Virtual", "Several readers match"},
                                        std::pair<std::string, std::string>{"Omnikey", "No reader matches"}}) {
        const auto run = runTool(*daemon, workingDirectory(), {"--reader=" + name});

        EXPECT_EQ(run.exitStatus, 1) << name;
        EXPECT_EQ(run.err, problem + " \"" + name + "\".\nReaders:\n" + indentedListing);
        EXPECT_EQ(run.out, "") << name;
    }
    EXPECT_THAT(testfiles::directoryEntries(workingDirectory()), IsEmpty());
    // Refusing a name happens before any card command is sent.
    EXPECT_EQ(commandsSentTo(0), 0u);
    EXPECT_EQ(commandsSentTo(1), 0u);
}

TEST_F(TwoReadersTest, withoutTheOptionStillWantsExactlyOneReader)
{
    // Without --reader, two connected readers are refused rather than one being picked.
    const auto run = runTool(*daemon, workingDirectory());

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "Exactly 1 reader must be connected!\n");
    EXPECT_EQ(commandsSentTo(0) + commandsSentTo(1), 0u);
}

using ListReadersTest = DaemonTest;

TEST_F(ListReadersTest, saysForEachReaderWhetherItHoldsACardAndTouchesNone)
{
    const testfiles::ScratchDirectory scratch("e2e-list");
    const auto apduLog = scratch.path() / "apdu.log";
    const PrivateDaemon daemon(
        {controlText({"apdu-log = " + apduLog.string()}), controlText({"card = absent"})});

    const auto run = runTool(daemon, scratch.path(), {"--list-readers"});

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // The two readers may be listed in either order.
    EXPECT_THAT(run.out, AnyOf(MatchesRegex("Virtual Reader 0 0[01] 00: card present\nVirtual Reader 1 0[01] 00: no card\n"),
                               MatchesRegex("Virtual Reader 1 0[01] 00: no card\nVirtual Reader 0 0[01] 00: card present\n")));
    EXPECT_EQ(run.err, "");
    // Listing reports card presence without sending any command to the card.
    EXPECT_THAT(testfiles::linesOf(apduLog), IsEmpty());
}

TEST_F(ListReadersTest, saysSoWhenThereIsNoReader)
{
    const testfiles::ScratchDirectory scratch("e2e-list-none");
    // With no control texts there is no reader, yet listing still exits with 0 and reports this on
    // stderr.
    const PrivateDaemon daemon({});

    const auto run = runTool(daemon, scratch.path(), {"-l"});

    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "No reader is connected.\n");
}

} // namespace
} // namespace e2e

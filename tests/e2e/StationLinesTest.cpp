// The station's lines as the person at the door reads them, read while the station runs: each failure names the
// driver when known, what happened, whether the card is stamped and what to do, the technical detail last; the
// --exec command hears of every driver card's run, also one that left no file.

#include "Files.h"
#include "Recording.h"
#include "ScratchDirectory.h"
#include "StationE2eSupport.h"

#include <gmock/gmock.h>

#include <chrono>
#include <ostream>
#include <thread>

#include <signal.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Each wait for a station line gives up after this long; the SizeIs checks that follow each wait
// catch one that ends short.
constexpr auto PATIENCE = 15s;
// The technical detail that ends most failure lines: a space, then at least one character in
// parentheses. The parentheses are escaped because MatchesRegex reads the pattern as a regular
// expression and must match the whole line.
const std::string DETAIL = " \\(.+\\)";

// "ALPHA, ERIKA MARIA, card DALPHA0000000001": as the lines name the driver.
std::string holderOf(const std::string& surname)
{
    // Only the surname and the card number follow the argument; the given names are the same for
    // every card of these tests. For "ALPHA", cardNumberOf pads "DALPHA" with nine zeros to 15
    // characters and appends "1", giving "DALPHA0000000001".
    return surname + ", ERIKA MARIA, card " + cardNumberOf(surname);
}

// One failure scenario: control lines that make reader 0's card misbehave, and the pattern for the
// rest of the line after "card failed: ".
struct FailureCase {
    // Becomes the instance's test name through the last argument of INSTANTIATE_TEST_SUITE_P, so
    // it must be a valid test name.
    const char* name;
    std::vector<std::string> control; // more lines of the reader's control file
    std::string line;                 // the expected event, a regular expression
};

// gtest calls this to print a parameter in its messages, so a failing instance shows its case
// name.
void PrintTo(const FailureCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class StationFailureLineTest : public DaemonTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    void SetUp() override
    {
        // DaemonTest::SetUp runs first; the downloads directory is then created, because the
        // station needs the directory to exist when it starts.
        DaemonTest::SetUp();
        std::filesystem::create_directory(downloads);
    }

    // Declared before downloads and apduLog: members are initialised in declaration order, and
    // both of those are built from work.path().
    const testfiles::ScratchDirectory work{"e2e-station-lines"};
    const std::filesystem::path downloads = work.path() / "downloads";
    // The simulated card logs the commands it receives to this file. The test reads it after the
    // run to show that no UPDATE BINARY, and so no stamp, reached the card.
    const std::filesystem::path apduLog = work.path() / "apdu.log";
};

TEST_P(StationFailureLineTest, saysWhatHappenedWhetherStampedAndWhatToDo)
{
    // A copy, so the shared parameter is left as it is when the apdu-log line is appended.
    auto control = GetParam().control;
    control.push_back("apdu-log = " + apduLog.string());
    // One reader, index 0, whose card is inserted from the start, so the station begins its
    // download at once.
    const PrivateDaemon daemon({driverCard("ALPHA", true, control)});
    const auto station = startStation(daemon, downloads);

    const auto failed = station->waitForLines("card failed", 1, PATIENCE);
    ASSERT_THAT(failed, SizeIs(1)) << station->err();
    // The whole line must match: time, reader, event, holder, then the case's own wording.
    EXPECT_THAT(failed.front(), MatchesRegex(LINE_TIME + readerPattern(0) + ": card failed: " + GetParam().line));
    station->signal(SIGTERM);
    // A SIGTERM must end the station with status 0 within two seconds, even after a failure.
    EXPECT_EQ(station->waitForExit(2s), 0);
    // Every command the card received is checked. A single UPDATE BINARY would mean the card was
    // stamped even though the line says it was not.
    for (const auto& command : commandsOf(apduLog))
        EXPECT_THAT(command, Not(StartsWith(command::UPDATE_BINARY))) << "the card was stamped";
}

// In the verificationFailed case the file is kept with a ".unverified" suffix, and the line ends
// with the instruction rather than with DETAIL.
INSTANTIATE_TEST_SUITE_P(
    Failures, StationFailureLineTest,
    ::testing::Values(
        FailureCase{"cardPulledOut", {"remove-at = 60"},
                    holderOf("ALPHA") + ": the card was taken out before its download was complete; the card is not "
                                        "stamped; put the card in again and leave it in until its download is "
                                        "reported" + DETAIL},
        FailureCase{"cardRefusedACommand", {"force-answer = 802a9000 6985"},
                    holderOf("ALPHA") + ": the card refused a command; the card is not stamped; put the card in "
                                        "again; if this happens again, the card is faulty: report it, the driver "
                                        "needs a new card" + DETAIL},
        FailureCase{"cardStoppedAnswering", {"mute-at = 60"},
                    holderOf("ALPHA") + ": the card stopped answering; the card is not stamped; take the card out "
                                        "and put it in again; if this happens again, try another reader, then "
                                        "report the card as faulty" + DETAIL},
        FailureCase{"verificationFailed", {"spoil-signature = g1 2"},
                    holderOf("ALPHA") + ": the download C_[0-9]{8}_[0-9]{4}_E_ALPHA_" + cardNumberOf("ALPHA")
                        + "\\.ddd\\.unverified does not verify: G1 0x[0-9a-f]{4}: [^;]+; the card is not stamped; "
                          "the driver must come back: put the card in again; if it fails again, report the card as "
                          "faulty"}),
    [](const auto& info) { return std::string(info.param.name); });

class StationLinesTest : public DaemonTest {
protected:
    void SetUp() override
    {
        DaemonTest::SetUp();
        std::filesystem::create_directory(downloads);
    }

    // Unlike startStation, which prepends the tool, its test roots and --watch --output, this
    // takes the whole command line. Tests can then choose their own roots or wrap the tool in
    // unshare and sh. The process runs in the scratch directory with the daemon's client
    // environment.
    std::unique_ptr<RunningProcess> startWith(const PrivateDaemon& daemon, const std::vector<std::string>& argv) const
    {
        return std::make_unique<RunningProcess>(
            ProcessOptions{argv, work.path(), daemon.clientEnvironment(), std::chrono::seconds(600)});
    }

    // Same declaration order as in the other fixture: work comes first because downloads is
    // derived from it.
    const testfiles::ScratchDirectory work{"e2e-station-lines"};
    const std::filesystem::path downloads = work.path() / "downloads";
};

// Only the first-generation test root is installed: the second generation's chain ends at a root nobody installed.
TEST_F(StationLinesTest, saysWhenAG2RootIsNotInstalledThatTheCardIsStampedAndWhatTheAdministratorDoes)
{
    const auto roots = work.path() / "roots";
    std::filesystem::create_directory(roots);
    // Only the G1 test root is copied. With --no-system-roots, no other root is added to the G1
    // root and the built-in roots, so the G2 chain cannot be completed.
    std::filesystem::copy_file(paths::TEST_ROOTS / "g1-test-root.bin", roots / "g1-test-root.bin");
    // The card answers as a second-generation card, version 2, so a G2 chain is present and is
    // checked.
    const PrivateDaemon daemon({driverCard("ALPHA", true, {"profile = g2v2"})});
    const auto station = startWith(daemon, {paths::TOOL.string(), "--roots", roots.string(), "--no-system-roots",
                                            "--watch", "-o", downloads.string()});

    const auto downloaded = station->waitForLines("card downloaded", 1, PATIENCE);
    ASSERT_THAT(downloaded, SizeIs(1)) << station->err();
    // A G2 verification that fails only for a missing root is a warning. The download still
    // counts, the card is stamped, and the line ends by handing the warning to the administrator.
    EXPECT_THAT(downloaded.front(),
                MatchesRegex(LINE_TIME + readerPattern(0) + ": card downloaded: " + holderOf("ALPHA")
                             + ", G2 version 2, C_[0-9]{8}_[0-9]{4}_E_ALPHA_" + cardNumberOf("ALPHA")
                             + "\\.ddd, verified under G1 [^,]+, [^,]+, G2 not verified \\(warning: G2 0xc108: root "
                               "[0-9a-f]{16} not installed: G2 not verified; either a new European root, to install "
                               "with --roots DIR or in /etc/driver-card-download/roots/, or a damaged CA "
                               "certificate\\), .*, [0-9]+\\.[0-9]{3} s, the card is stamped and the driver may go; "
                               "the administrator acts on the warning"));
    station->signal(SIGTERM);
    EXPECT_EQ(station->waitForExit(2s), 0);
    // A download time on the card shows that the stamp was really written, as the line claims.
    EXPECT_TRUE(daemon.lastDownloadTime());
}

// Root could fill any disk, so the downloads go to a tmpfs of one page in a mount namespace of the station's own.
TEST_F(StationLinesTest, saysWhenTheDiskIsFullThatTheCardIsNotStampedAndWhoToCall)
{
    const auto apduLog = work.path() / "apdu.log";
    const PrivateDaemon daemon({driverCard("ALPHA", true, {"apdu-log = " + apduLog.string()})});
    // In "sh -c SCRIPT TOOL DOWNLOADS ROOTS", TOOL becomes $0, DOWNLOADS $1 and ROOTS $2. Private
    // propagation keeps the tmpfs mount out of the host's namespace. exec replaces the shell, so
    // SIGTERM reaches the station directly and its exit status is the one checked.
    const auto station = startWith(
        daemon, {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                 R"(mount -t tmpfs -o size=4k tmpfs "$1" && exec "$0" --roots "$2" --no-system-roots --watch -o "$1")",
                 paths::TOOL.string(), downloads.string(), paths::TEST_ROOTS.string()});

    const auto failed = station->waitForLines("card failed", 1, PATIENCE);
    ASSERT_THAT(failed, SizeIs(1)) << station->err();
    EXPECT_THAT(failed.front(),
                MatchesRegex(LINE_TIME + readerPattern(0) + ": card failed: " + holderOf("ALPHA")
                             + ": the download could not be stored: the disk is full; the card is not stamped; call "
                               "the administrator to free space for " + downloads.string()
                             + ", then put the card in again and leave it in until its download is reported \\(.*No "
                               "space left on device\\)"));
    station->signal(SIGTERM);
    EXPECT_EQ(station->waitForExit(2s), 0);
    for (const auto& command : commandsOf(apduLog))
        EXPECT_THAT(command, Not(StartsWith(command::UPDATE_BINARY))) << "the card was stamped";
}

// The station starts on a writable directory, which then becomes read-only in its mount namespace; the card goes in
// only after that.
TEST_F(StationLinesTest, saysWhenTheDirectoryCannotBeWrittenThatTheCardIsNotStampedAndWhoToCall)
{
    const auto apduLog = work.path() / "apdu.log";
    const auto goAhead = work.path() / "go-ahead";
    const auto readOnly = work.path() / "read-only";
    // The card starts out absent, so the station touches no card before the directory has become
    // read-only.
    const PrivateDaemon daemon({driverCard("ALPHA", false, {"apdu-log = " + apduLog.string()})});
    // $3 is the go-ahead file the test creates, and $4 is the marker the script creates once the
    // remount is done. The marker lives in the scratch directory, outside the tmpfs, so it can
    // still be written. The trap passes TERM on to the station. The first wait returns early when
    // the trapped signal arrives, and the second collects the station's exit status. Status 125
    // marks a failed tmpfs mount.
    const auto station = startWith(
        daemon, {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                 R"(mount -t tmpfs tmpfs "$1" || exit 125
                    "$0" --roots "$2" --no-system-roots --watch -o "$1" & station=$!
                    trap 'kill -TERM $station' TERM
                    while [ ! -e "$3" ]; do sleep 0.05; done
                    mount -o remount,ro "$1" && touch "$4"
                    wait $station; wait $station)",
                 paths::TOOL.string(), downloads.string(), paths::TEST_ROOTS.string(), goAhead.string(),
                 readOnly.string()});
    // The station has started, and checked its output directory, while the directory was still
    // writable.
    ASSERT_THAT(station->waitForLines("reader added", 1, PATIENCE), SizeIs(1)) << station->err();
    testfiles::writeBytes(goAhead, {});
    // Polls for the marker in 50 ms steps, giving up after PATIENCE.
    for (auto waited = 0ms; !std::filesystem::exists(readOnly) && waited < PATIENCE; waited += 50ms)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(std::filesystem::exists(readOnly)) << station->err();

    // Only now does the card go in, so its download meets a read-only directory.
    daemon.setControl(0, driverCard("ALPHA", true, {"apdu-log = " + apduLog.string()}));
    const auto failed = station->waitForLines("card failed", 1, PATIENCE);
    ASSERT_THAT(failed, SizeIs(1)) << station->err();
    EXPECT_THAT(failed.front(),
                MatchesRegex(LINE_TIME + readerPattern(0) + ": card failed: " + holderOf("ALPHA")
                             + ": the download could not be stored: the directory " + downloads.string()
                             + " cannot be written; the card is not stamped; call the administrator to make it "
                               "writable, then put the card in again and leave it in until its download is reported "
                               "\\(.*Read-only file system\\)"));
    station->signal(SIGTERM);
    EXPECT_EQ(station->waitForExit(2s), 0);
    for (const auto& command : commandsOf(apduLog))
        EXPECT_THAT(command, Not(StartsWith(command::UPDATE_BINARY))) << "the card was stamped";
}

TEST_F(StationLinesTest, saysWhenPcscdIsLostWhatIsAbandonedAndHowToStartItAndWhenItIsBack)
{
    const PrivateDaemon daemon({driverCard("ALPHA")});
    const auto station = startStation(daemon, downloads);
    // A first download shows the station works before the service is taken away.
    ASSERT_THAT(station->waitForLines("card downloaded", 1, PATIENCE), SizeIs(1)) << station->err();

    // Stopping the private pcscd makes the station lose the smart-card service.
    daemon.stopWith(SIGTERM);
    EXPECT_THAT(station->waitForLines("PC/SC service: lost", 1, PATIENCE),
                ElementsAre(MatchesRegex(LINE_TIME + "PC/SC service: lost: the smart-card service \\(pcscd\\) stopped "
                                         "answering; downloads in progress are abandoned and their cards not "
                                         "stamped; the station looks for it every second; if \"back\" does not "
                                         "follow, run: systemctl start pcscd.socket" + DETAIL)));
    // The service comes back with the same card in the reader. Three seconds is enough, because
    // the lost line promises a look every second.
    daemon.startAgain({driverCard("ALPHA")});
    EXPECT_THAT(station->waitForLines("PC/SC service: back", 1, 3s),
                ElementsAre(MatchesRegex(LINE_TIME + "PC/SC service: back: the smart-card service answers again; "
                                         "cards still in the readers are downloaded again")));
    station->signal(SIGTERM);
    EXPECT_EQ(station->waitForExit(2s), 0);
}

TEST_F(StationLinesTest, saysOfACardThatIsNotADriverCardWhatItMayBeAndToTakeItOut)
{
    // A forced answer to one command makes the card read as something other than a driver card,
    // and the station must then leave it untouched.
    const PrivateDaemon daemon({driverCard("ALPHA", true, {"force-answer = 00b000000a 040100060c1e600084709000"})});
    const auto station = startStation(daemon, downloads);

    EXPECT_THAT(station->waitForLines("card left alone", 1, PATIENCE),
                ElementsAre(MatchesRegex(LINE_TIME + readerPattern(0) + ": card left alone: not a driver card \\(a "
                                         "workshop, control or company card; card type 4\\); nothing was written to "
                                         "it; take it out")));
    station->signal(SIGTERM);
    EXPECT_EQ(station->waitForExit(2s), 0);
}

// A light or buzzer at the door: it hears of a pulled card too, with an empty path; not of a card left alone.
TEST_F(StationLinesTest, runsTheExecCommandAfterADriverCardsRunThatLeftNoFile)
{
    const auto calls = work.path() / "calls";
    // Reader 0's card is pulled out during its download, so its run leaves no file. Reader 1's
    // card is left alone.
    const PrivateDaemon daemon({driverCard("ALPHA", true, {"remove-at = 60"}),
                                driverCard("BRAVO", true, {"force-answer = 00b000000a 040100060c1e600084709000"})});
    const auto station = startStation(
        daemon, downloads, {"--exec", "sh -c 'printf \"[%s] %s\\n\" \"$1\" \"$2\" >>" + calls.string() + "' probe"});

    // On failure, all lines are printed, since the command's status line may be missing for many
    // reasons.
    ASSERT_THAT(station->waitForLines(readerPattern(0) + ": command exited with status 0", 1, PATIENCE), SizeIs(1))
        << ::testing::PrintToString(station->lines());
    ASSERT_THAT(station->waitForLines(readerPattern(1) + ": card left alone", 1, PATIENCE), SizeIs(1));
    station->signal(SIGTERM);
    EXPECT_EQ(station->waitForExit(2s), 0);
    // Exactly one call: the one for reader 0.
    EXPECT_THAT(testfiles::linesOf(calls), ElementsAre("[] no-file"));
    // A count of 0 and a wait of 0 ms read the lines gathered so far without waiting; after the
    // exit these are all of them. Reader 1's card, left alone, never ran the command.
    EXPECT_THAT(station->waitForLines(readerPattern(1) + ": command", 0, 0ms), IsEmpty());
}

TEST_F(StationLinesTest, saysWhenNoReaderMatchesAndNamesThosePresentAgainWhenTheyChange)
{
    const PrivateDaemon daemon({driverCard("ALPHA"), driverCard("BRAVO")});
    // "-r cyberJack" matches neither virtual reader, so nothing may be downloaded.
    const auto station = startStation(daemon, downloads, {"-r", "cyberJack"});

    EXPECT_THAT(station->waitForLines("no reader matches", 1, PATIENCE),
                ElementsAre(MatchesRegex(LINE_TIME + "Station: no reader matches \"cyberJack\"; readers present: \""
                                         + readerPattern(0) + "\", \"" + readerPattern(1) + "\"")));
    daemon.stopWith(SIGTERM);
    // The daemon comes back with only one reader. The changed set of readers makes the station
    // repeat its line, now with one name.
    daemon.startAgain({driverCard("ALPHA")});
    // The second occurrence is the one checked; the first may be anything.
    EXPECT_THAT(station->waitForLines("no reader matches", 2, PATIENCE),
                ElementsAre(::testing::_, MatchesRegex(LINE_TIME + "Station: no reader matches \"cyberJack\"; readers "
                                                       "present: \"" + readerPattern(0) + "\"")));
    station->signal(SIGTERM);
    EXPECT_EQ(station->waitForExit(2s), 0);
    // With no matching reader, no file is written.
    EXPECT_THAT(testfiles::directoryEntries(downloads), IsEmpty());
}

TEST_F(StationLinesTest, saysWhenNoReaderIsAttached)
{
    // A daemon with no reader at all.
    const PrivateDaemon daemon({});
    const auto station = startStation(daemon, downloads);

    EXPECT_THAT(station->waitForLines("no reader", 1, PATIENCE),
                ElementsAre(MatchesRegex(LINE_TIME + "Station: no reader is attached; plug one in and the station "
                                                     "takes it up")))
        << station->err();
    station->signal(SIGTERM);
    EXPECT_EQ(station->waitForExit(2s), 0);
}

// A root file put in while the station runs is said at the download that reads it, once, not at every download.
TEST_F(StationLinesTest, saysARootFileSkippedForADownloadOncePerFile)
{
    const auto roots = work.path() / "roots";
    // A private copy of the test roots, so a file can be added to it while the station runs.
    std::filesystem::copy(paths::TEST_ROOTS, roots);
    const PrivateDaemon daemon({driverCard("ALPHA", false)});
    const auto station = startWith(daemon, {paths::TOOL.string(), "--roots", roots.string(), "--no-system-roots",
                                            "--watch", "-o", downloads.string()});
    ASSERT_THAT(station->waitForLines("reader added", 1, PATIENCE), SizeIs(1)) << station->err();
    // The copied roots hold no file the station skips, so nothing is said at the start.
    EXPECT_THAT(station->waitForLines("Roots:", 0, 0ms), IsEmpty());

    // The file added here must be reported at the next download that reads the directory.
    testfiles::writeBytes(roots / "notes.txt", {'n', 'o', 't', 'e', '\n'});
    daemon.setControl(0, driverCard("ALPHA"));
    ASSERT_THAT(station->waitForLines("card downloaded", 1, PATIENCE), SizeIs(1));
    daemon.setControl(0, driverCard("ALPHA", false));
    ASSERT_THAT(station->waitForLines("card removed", 1, PATIENCE), SizeIs(1));
    daemon.setControl(0, driverCard("ALPHA"));
    // A second insertion reads the roots again; the check after the exit shows the skip is not
    // repeated.
    ASSERT_THAT(station->waitForLines("card downloaded", 2, PATIENCE), SizeIs(2));
    station->signal(SIGTERM);
    EXPECT_EQ(station->waitForExit(2s), 0);
    // After the exit, exactly one Roots line: the skip of notes.txt.
    EXPECT_THAT(station->waitForLines("Roots:", 0, 0ms),
                ElementsAre(MatchesRegex(LINE_TIME + "Roots: skipped " + (roots / "notes.txt").string() + ": .+")));
}

} // namespace
} // namespace e2e

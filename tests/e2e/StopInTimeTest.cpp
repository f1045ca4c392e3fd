// Stopping as a depot runs the tool: a card that stops answering in the middle of a command, never to answer again,
// must not hold a signal; the service lost while a reader's --exec command runs must hold nothing; the command must
// leave nothing behind and never split a station line. Each case prints the time from the signal to the exit.

#include "DownloadChecks.h"
#include "Files.h"
#include "Recording.h"
#include "ScratchDirectory.h"
#include "StationE2eSupport.h"

#include <gmock/gmock.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iostream>
#include <thread>

#include <signal.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

constexpr auto PATIENCE = 15s;
// Longest time allowed from sending a signal to the process's exit.
constexpr auto STOP_LIMIT = 2s;

std::string signalName(int signalNumber)
{
    // sigabbrev_np gives the name without its "SIG" prefix, so SIGTERM yields "TERM", and this
    // adds the prefix back. The result also names the test instances.
    return std::string("SIG") + ::sigabbrev_np(signalNumber);
}

void report(const std::string& what, Clock::duration took)
{
    // The time is printed in whole milliseconds on stdout, so every run shows it whether the test
    // passes or fails.
    std::cout << what << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
              << " ms from the signal to the exit" << std::endl;
}

void expectNoCommandStartsWithUpdateBinary(const std::filesystem::path& apduLog)
{
    for (const auto& command : commandsOf(apduLog))
        EXPECT_THAT(command, Not(StartsWith(command::UPDATE_BINARY))) << "the card was stamped";
}

// Whether the process still runs (a zombie left for whoever inherited it has ended).
bool running(pid_t pid)
{
    // Once the process has been reaped the file is gone, getline fails, and the function answers
    // false.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // The command name in the stat line is in parentheses and may itself contain ')', so the last
    // ')' is found. The state letter sits two characters after it, and Z (zombie) counts as ended.
    return std::getline(stat, line) && line.substr(line.rfind(')') + 2, 1) != "Z";
}

// Polls every 20ms until the file holds a number and returns it, or returns 0 once the patience
// has run out. A file that exists but is still empty is tried again.
pid_t pidIn(const std::filesystem::path& file, std::chrono::milliseconds patience)
{
    const auto deadline = Clock::now() + patience;
    for (;;) {
        std::ifstream in(file);
        pid_t pid = 0;
        if (in >> pid)
            return pid;
        if (Clock::now() > deadline)
            return 0;
        std::this_thread::sleep_for(20ms);
    }
}

// The parameter is the signal sent: SIGTERM or SIGINT, one instance each.
class HangingCard : public DaemonTest, public ::testing::WithParamInterface<int> {
protected:
    const testfiles::ScratchDirectory work{"e2e-stop-in-time"};
    // Declared after work, so work is built first and its path is ready here.
    const std::filesystem::path apduLog = work.path() / "apdu.log";
};

TEST_P(HangingCard, stopsTheStationWithinTwoSecondsLeavingNoFileAndNoStamp)
{
    const auto downloads = work.path() / "downloads";
    std::filesystem::create_directory(downloads);
    testfiles::writeBytes(downloads / "earlier.ddd", PREVIOUS_DOWNLOAD);
    const PrivateDaemon daemon({driverCard("ALPHA", true, {"stall-at = 80", "apdu-log = " + apduLog.string()})});
    const auto station = startStation(daemon, downloads);
    // The signal is sent only once the virtual card is holding command 80, so the download is
    // really under way.
    ASSERT_TRUE(daemon.waitForLog("virtual reader: holding command", PATIENCE)) << station->err();

    const auto signalled = Clock::now();
    station->signal(GetParam());
    // The station's exit status, waited for no longer than STOP_LIMIT.
    const int status = station->waitForExit(STOP_LIMIT);
    const auto took = Clock::now() - signalled;
    daemon.setControl(0, driverCard("ALPHA", true, {"apdu-log = " + apduLog.string()})); // the card answers again

    report("station, card hanging, " + signalName(GetParam()), took);
    EXPECT_EQ(status, 0) << station->err();
    EXPECT_LT(took, STOP_LIMIT);
    // Exactly three lines for the reader. The third says the card stopped answering, the station
    // is stopping and the card was not stamped, and gives the advice for the driver.
    EXPECT_THAT(station->waitForLines(readerPattern(0), 0, 0ms),
                ElementsAre(HasSubstr("reader added"), HasSubstr("card inserted"),
                            MatchesRegex(LINE_TIME + readerPattern(0)
                                         + ": download abandoned: the card stopped answering and the station is "
                                           "stopping; the card is not stamped; put the card in again once the "
                                           "station watches this reader again")));
    EXPECT_THAT(testfiles::directoryEntries(downloads), ElementsAre("earlier.ddd"));
    EXPECT_TRUE(testfiles::readBytes(downloads / "earlier.ddd") == PREVIOUS_DOWNLOAD);
    expectNoCommandStartsWithUpdateBinary(apduLog);
}

TEST_P(HangingCard, stopsTheSingleRunWithinTwoSecondsWithItsSignalsStatus)
{
    const auto workingDirectory = work.path() / "run";
    std::filesystem::create_directory(workingDirectory);
    testfiles::writeBytes(workingDirectory / "data.ddd", PREVIOUS_DOWNLOAD);
    // The single run uses controlText rather than driverCard, and the card holds command 60
    // instead of 80.
    const PrivateDaemon daemon({controlText({"stall-at = 60", "apdu-log = " + apduLog.string()})});

    // runProcess blocks in the async thread until the tool ends, so its start callback hands the
    // child's pid over through this promise.
    std::promise<pid_t> toolPid;
    auto tool = std::async(std::launch::async, [&] {
        return runProcess({paths::toolWithTestRoots(), workingDirectory, daemon.clientEnvironment(), 60s,
                           [&toolPid](pid_t pid) { toolPid.set_value(pid); }});
    });
    // Blocks until the callback has run, so the pid is known before the signal is sent.
    const pid_t pid = toolPid.get_future().get();
    ASSERT_TRUE(daemon.waitForLog("virtual reader: holding command 60", 20s));
    const auto signalled = Clock::now();
    ::kill(pid, GetParam()); // our child, not reaped before runProcess returns
    // Whether the tool had already finished within STOP_LIMIT after the signal, measured before
    // the card is let go.
    const bool ended = tool.wait_for(STOP_LIMIT) == std::future_status::ready;
    const auto took = Clock::now() - signalled;
    // Letting the card answer again means a tool that ignored the signal can still end, so
    // tool.get() returns instead of waiting out the 60s limit.
    daemon.setControl(0, controlText({"apdu-log = " + apduLog.string()}));
    const auto run = tool.get();

    report("single run, card hanging, " + signalName(GetParam()), took);
    EXPECT_TRUE(ended);
    // A run stopped by a signal exits with 128 plus the signal number: 143 for SIGTERM and 130 for
    // SIGINT.
    EXPECT_EQ(run.exitStatus, 128 + GetParam());
    EXPECT_THAT(run.err, HasSubstr("Download abandoned, stopped by " + signalName(GetParam())
                                   + "; the card is not stamped\n"));
    // Only the earlier data.ddd remains in the working directory, and the check below shows its
    // bytes are unchanged.
    EXPECT_THAT(testfiles::directoryEntries(workingDirectory), ElementsAre("data.ddd"));
    EXPECT_TRUE(testfiles::readBytes(workingDirectory / "data.ddd") == PREVIOUS_DOWNLOAD);
    expectNoCommandStartsWithUpdateBinary(apduLog);
}

INSTANTIATE_TEST_SUITE_P(Signals, HangingCard, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) { return signalName(info.param); });

class ExecCommandTest : public DaemonTest {
protected:
    void SetUp() override
    {
        DaemonTest::SetUp();
        std::filesystem::create_directory(downloads);
    }

    const testfiles::ScratchDirectory work{"e2e-exec"};
    const std::filesystem::path downloads = work.path() / "downloads";
    // The --exec commands below write a pid here, read back by pidIn.
    const std::filesystem::path pidFile = work.path() / "command.pid";
};

// The service goes while the reader's command runs: the station says so at once, ends the command, and still stops
// within two seconds.
TEST_F(ExecCommandTest, endsTheCommandOfAReaderWhoseServiceWentWithoutWaitingForIt)
{
    const PrivateDaemon daemon({driverCard("ALPHA")});
    // The shell writes its own pid ($$) and then execs sleep, so the pid in the file is that of
    // the sleeping command itself; the trailing "sh" becomes $0.
    const auto station =
        startStation(daemon, downloads, {"--exec", "sh -c 'echo $$ >" + pidFile.string() + "; exec sleep 60' sh"});
    const pid_t command = pidIn(pidFile, PATIENCE);
    ASSERT_NE(command, 0) << station->err();

    const auto lost = Clock::now();
    daemon.stopWith(SIGTERM);
    ASSERT_THAT(station->waitForLines("PC/SC service: lost", 1, PATIENCE), SizeIs(1));
    // The loss must be reported within 2s, and the line that the command was ended within 3s of
    // the loss.
    EXPECT_LT(Clock::now() - lost, 2s);
    EXPECT_THAT(station->waitForLines("command ended", 1, 3s),
                ElementsAre(MatchesRegex(LINE_TIME + readerPattern(0)
                                         + ": command ended, since its run was asked to stop: the PC/SC service has "
                                           "gone")));
    EXPECT_LT(Clock::now() - lost, 3s);
    // The sleep had 60s to go, so it was ended by the station rather than by exiting on its own.
    EXPECT_FALSE(running(command));

    const auto signalled = Clock::now();
    station->signal(SIGTERM);
    EXPECT_EQ(station->waitForExit(STOP_LIMIT), 0);
    report("station, service lost", Clock::now() - signalled);
}

TEST_F(ExecCommandTest, endsWhatTheCommandLeftRunningBehindIt)
{
    const PrivateDaemon daemon({driverCard("ALPHA")});
    // The command starts a background sleep with its output discarded, writes the sleep's pid ($!)
    // and exits at once. The station must then end that sleep.
    const auto station = startStation(
        daemon, downloads, {"--exec", "sh -c 'sleep 60 >/dev/null 2>&1 & echo $! >" + pidFile.string() + "' sh"});
    EXPECT_THAT(station->waitForLines("command exited", 1, PATIENCE),
                ElementsAre(MatchesRegex(LINE_TIME + readerPattern(0)
                                         + ": command exited with status 0; what it left running was ended")))
        << station->err();
    // One second is enough, since the command wrote the pid before it exited.
    const pid_t leftover = pidIn(pidFile, 1s);
    ASSERT_NE(leftover, 0);
    EXPECT_FALSE(running(leftover));
    station->signal(SIGTERM);
    EXPECT_EQ(station->waitForExit(STOP_LIMIT), 0);
}

TEST_F(ExecCommandTest, writesTheCommandsOutputAsWholeLinesOfItsOwn)
{
    const PrivateDaemon daemon({driverCard("ALPHA")});
    // The second output has no trailing newline, yet it must still come out as a station line of
    // its own.
    const auto station =
        startStation(daemon, downloads, {"--exec", "sh -c 'echo uploading; printf NO-NEWLINE-FROM-COMMAND' sh"});
    ASSERT_THAT(station->waitForLines("command exited", 1, PATIENCE), SizeIs(1)) << station->err();
    station->signal(SIGTERM);
    EXPECT_EQ(station->waitForExit(STOP_LIMIT), 0);

    const auto lines = station->lines();
    EXPECT_THAT(lines, Contains(MatchesRegex(LINE_TIME + readerPattern(0) + ": command output: uploading")));
    EXPECT_THAT(lines,
                Contains(MatchesRegex(LINE_TIME + readerPattern(0) + ": command output: NO-NEWLINE-FROM-COMMAND")));
    EXPECT_THAT(lines, Contains(MatchesRegex(LINE_TIME + readerPattern(0) + ": command exited with status 0")));
    // Every line, the command's output included, keeps the station's shape, so no command output
    // was spliced into another line.
    for (const auto& line : lines)
        EXPECT_THAT(line, MatchesRegex(LINE_TIME + "[^:]+: [a-z].*"));
    EXPECT_EQ(station->err(), "");
}

} // namespace
} // namespace e2e

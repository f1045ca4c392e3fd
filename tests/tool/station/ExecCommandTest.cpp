/*
 * Tests the exec feature in two parts. commandWords splits a command line into words with
 * shell-like quoting, but without expansion and without shell operators. ExecCommand runs those
 * words with the download path and an outcome word appended, and returns a CommandEnd that says
 * how the command ended. EXEC_PROBE writes a report to the path it is given: its arguments as "arg
 * " lines, its open descriptors as "fd " lines, and its SigIgn: and SigBlk: mask lines. The later
 * tests check that timeouts and stop signals kill the command, and what it started, and reap it,
 * so the test process is left with no child.
 */
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/CommandLine.h"
#include "station/ExecCommand.h"
#include "ScratchDirectory.h"
#include "storage/StopSignals.h"
#include "station/commandWords.h"

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::UnorderedElementsAre;
using testfiles::ScratchDirectory;
using Words = std::vector<std::string>;

// One command string and the exact words it must split into.
struct SplitCase {
    std::string command;
    Words words;
};

void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.command;
}

class CommandWords : public testing::TestWithParam<SplitCase> {};

TEST_P(CommandWords, SplitAsAShellWouldWithoutExpanding)
{
    EXPECT_EQ(commandWords(GetParam().command), GetParam().words);
}

// Single quotes keep everything literally. Inside double quotes a backslash escapes only ", \, $,
// ` and newline, so \n stays as two characters. Adjacent quoted parts join into one word, and
// empty quotes give empty words. A backslash-newline outside quotes is removed, so "a\<newline>b"
// gives ab. *, ~, $PATH and #x pass through unexpanded, and a quoted | is allowed.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandWords,
    testing::Values(SplitCase{"upload", {"upload"}},
                    SplitCase{"  upload \t --to\nserver  ", {"upload", "--to", "server"}},
                    SplitCase{"scp 'my file' \"host:/a b\"", {"scp", "my file", "host:/a b"}},
                    SplitCase{"echo 'a \"b\" \\c $HOME'", {"echo", "a \"b\" \\c $HOME"}},
                    SplitCase{"echo \"a\\\"b\\\\c\\$d\\`e\\nf\"", {"echo", "a\"b\\c$d`e\\nf"}},
                    SplitCase{"echo a\\ b \\'c\\\" \\\\", {"echo", "a b", "'c\"", "\\"}},
                    SplitCase{"echo a\"b\"'c'd", {"echo", "abcd"}},
                    SplitCase{"echo '' \"\" x", {"echo", "", "", "x"}},
                    SplitCase{"echo a\\\nb \\\n c", {"echo", "ab", "c"}},
                    SplitCase{"echo \"a\\\nb\"", {"echo", "ab"}},
                    SplitCase{"echo * ~ $PATH #x '|'", {"echo", "*", "~", "$PATH", "#x", "|"}}));

// One command that commandWords must refuse, and the UsageError message it must give.
struct RefusalCase {
    std::string command;
    std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.command;
}

class CommandWordRefusal : public testing::TestWithParam<RefusalCase> {};

// Any exception other than UsageError escapes the try and fails the test; no exception at all
// reaches FAIL().
TEST_P(CommandWordRefusal, IsAUsageErrorSayingWhy)
{
    try {
        commandWords(GetParam().command);
        FAIL() << "split without complaint";
    } catch (const UsageError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
}

// Unterminated quotes, a trailing backslash and a command of only whitespace are refused, as are
// an unquoted | or >, because no shell runs the command.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandWordRefusal,
    testing::Values(RefusalCase{"upload 'file", "the --exec command has an unterminated single quote"},
                    RefusalCase{"upload \"file\\\"", "the --exec command has an unterminated double quote"},
                    RefusalCase{"upload file\\", "the --exec command ends in a backslash"},
                    RefusalCase{" \t\n", "the --exec command has no words"},
                    RefusalCase{"upload a | mail b",
                                "the --exec command runs without a shell: quote the '|' or put the commands in a "
                                "script"},
                    RefusalCase{"upload >log",
                                "the --exec command runs without a shell: quote the '>' or put the commands in a "
                                "script"}));

// A missing or unreadable file gives an empty vector, because the first getline fails.
std::vector<std::string> linesOf(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Returns what follows the prefix on each matching line, in file order.
std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const auto& line : lines) {
        if (line.starts_with(prefix)) {
            found.push_back(line.substr(prefix.size()));
        }
    }
    return found;
}

// What the test process holds while it starts the command: descriptors without close-on-exec, ignored and
// blocked signals. Everything is put back at the end.
class UntidyParent {
public:
    // Opens /dev/null and a pipe without close-on-exec, ignores SIGPIPE and SIGHUP, and blocks
    // SIGUSR1 in this thread, keeping the previous settings. The started command must shed all of
    // these.
    UntidyParent()
        : file(::open("/dev/null", O_RDONLY))
    {
        if (file < 0 || ::pipe(pipeEnds) != 0) {
            throw std::runtime_error("cannot open descriptors for the test");
        }
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &previousPipe);
        ::sigaction(SIGHUP, &ignore, &previousHangUp);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        ::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);
    }
    // Restores the mask and the signal handlers, then closes the descriptors.
    ~UntidyParent()
    {
        ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
        ::sigaction(SIGHUP, &previousHangUp, nullptr);
        ::sigaction(SIGPIPE, &previousPipe, nullptr);
        ::close(pipeEnds[1]);
        ::close(pipeEnds[0]);
        ::close(file);
    }
    // Copying is deleted because the destructor closes the descriptors; a copy would close them a
    // second time.
    UntidyParent(const UntidyParent&) = delete;
    UntidyParent& operator=(const UntidyParent&) = delete;

private:
    int file;
    int pipeEnds[2]{-1, -1};
    struct sigaction previousPipe{};
    struct sigaction previousHangUp{};
    sigset_t previousMask{};
};

// The signals set in a /proc/PID/status mask line. glibc's posix_spawn sets its own internal signals (32 and 33,
// below SIGRTMIN) to ignored before the exec, where nothing can handle them; the new program's glibc takes them over.
std::uint64_t signalsOf(const std::vector<std::string>& maskLines)
{
    // In the mask, bit n-1 stands for signal n, so signals 32 and 33 are bits 31 and 32, together
    // 0x180000000. The hexadecimal parse skips the whitespace after the colon.
    constexpr std::uint64_t GLIBC_INTERNAL = (std::uint64_t{1} << 31) | (std::uint64_t{1} << 32);
    if (maskLines.size() != 1) {
        throw std::runtime_error("expected one mask line");
    }
    return std::stoull(maskLines.front(), nullptr, 16) & ~GLIBC_INTERNAL;
}

TEST(ExecCommand, StartsTheCommandCleanWithThePathAndTheOutcomeLast)
{
    const ScratchDirectory scratch("exec-command");
    const auto download = scratch.path() / "C_20240101_1200_E_MUSTERMANN_D000001234567801.ddd";
    // The probe path is joined into a single-quoted word at compile time, followed by two quoted
    // arguments.
    const ExecCommand command("'" EXEC_PROBE "' 'first word' \"second\"", 10s);
    CommandEnd end{};
    {
        const UntidyParent parent;
        end = command.runFor(download.string(), DownloadOutcome::WARNING);
    }

    EXPECT_EQ(end.how, CommandEnd::How::EXITED);
    EXPECT_EQ(end.number, 0);
    const auto report = linesOf(download);
    // The configured words come first, then the download path, then the outcome word.
    EXPECT_THAT(linesStartingWith(report, "arg "), ElementsAre("first word", "second", download.string(), "warning"));
    // Only the three standard descriptors may reach the command; the /dev/null and pipe
    // descriptors must not.
    EXPECT_THAT(linesStartingWith(report, "fd "), UnorderedElementsAre("0", "1", "2"));
    EXPECT_EQ(signalsOf(linesStartingWith(report, "SigIgn:")), 0u);
    EXPECT_EQ(signalsOf(linesStartingWith(report, "SigBlk:")), 0u);
}

// Each run's report must hold only that run's arguments, so the probe replaces the report file on
// every run.
TEST(ExecCommand, TellsEachOutcomeByItsWord)
{
    const ScratchDirectory scratch("exec-command");
    const auto download = scratch.path() / "card.ddd";
    const ExecCommand command(EXEC_PROBE, 10s);
    const std::pair<DownloadOutcome, std::string> outcomes[] = {
        {DownloadOutcome::VERIFIED, "verified"}, {DownloadOutcome::WARNING, "warning"}, {DownloadOutcome::FAILED, "failed"}};
    for (const auto& [outcome, word] : outcomes) {
        command.runFor(download.string(), outcome);
        EXPECT_THAT(linesStartingWith(linesOf(download), "arg "), ElementsAre(download.string(), word));
    }
}

struct EndCase {
    std::string name;
    std::string command;
    CommandEnd::How how;
    int number;
    std::string description;
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandEnds : public testing::TestWithParam<EndCase> {};

TEST_P(CommandEnds, AreReportedWithTheirStatusSignalOrReason)
{
    // The path does not exist, but none of these commands opens it.
    const CommandEnd end = ExecCommand(GetParam().command, 10s).runFor("/nonexistent/card.ddd", DownloadOutcome::FAILED);
    EXPECT_EQ(end.how, GetParam().how);
    EXPECT_EQ(end.number, GetParam().number);
    EXPECT_EQ(end.description(), GetParam().description);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandEnds,
    testing::Values(
        EndCase{"Success", "true", CommandEnd::How::EXITED, 0, "exited with status 0"},
        EndCase{"ExitStatus", "sh -c 'exit 3'", CommandEnd::How::EXITED, 3, "exited with status 3"},
        EndCase{"TheArgumentsArrive", "sh -c 'test \"$1\" = /nonexistent/card.ddd && test \"$2\" = failed' sh",
                CommandEnd::How::EXITED, 0, "exited with status 0"},
        EndCase{"Signal", "sh -c 'kill -USR1 $$'", CommandEnd::How::SIGNALLED, SIGUSR1, "ended by signal SIGUSR1"},
        EndCase{"MissingProgram", "/nonexistent/upload", CommandEnd::How::NOT_STARTED, ENOENT,
                "could not start: No such file or directory"},
        EndCase{"ProgramNotOnThePath", "no-such-upload-program-here", CommandEnd::How::NOT_STARTED, ENOENT,
                "could not start: No such file or directory"}),
    [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// No child of this test process may be left, running or unreaped.
bool noChildLeft()
{
    // waitpid returns -1 with ECHILD only when the process has no child at all; a running child
    // gives 0, and a zombie gives its pid.
    return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

// Gone, or a zombie left for whoever inherited it: in either case no longer running.
bool stopsRunningWithin(pid_t pid, std::chrono::milliseconds limit)
{
    // Reads the state field, which comes two characters after the last ')' because the command
    // name may itself contain ')'. A missing stat file counts as gone. It checks at least once,
    // then every 10 ms until the deadline.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.substr(line.rfind(')') + 2, 1) == "Z") {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// The command's shell has started a program of its own, as an upload script would; it must go too.
TEST(ExecCommand, KillsTheCommandWithWhatItStartedAndReapsItAtItsTimeout)
{
    const ScratchDirectory scratch("exec-command");
    const auto startedPid = scratch.path() / "started.pid";
    const auto start = std::chrono::steady_clock::now();
    // The shell starts sleep in the background, writes its pid to $1 and waits, so killing only
    // the shell would leave sleep running.
    const CommandEnd end = ExecCommand("sh -c 'sleep 30 & echo $! >\"$1\"; wait' sh", 300ms)
                               .runFor(startedPid.string(), DownloadOutcome::VERIFIED);
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(end.how, CommandEnd::How::TIMED_OUT);
    EXPECT_EQ(end.description(), "timed out and was killed");
    // The 300 ms timeout must be waited out, but the run must end long before sleep 30 would.
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 5s);
    EXPECT_TRUE(noChildLeft());
    std::ifstream pidFile(startedPid);
    pid_t started = 0;
    ASSERT_TRUE(pidFile >> started) << "the command did not start its program";
    EXPECT_TRUE(stopsRunningWithin(started, 2s)) << "the program the command started still runs";
}

TEST(ExecCommand, KillsAndReapsTheCommandWhenTheRunIsAskedToStop)
{
    // Keeps SIGTERM from ending the test process with its default action and lets the running
    // command see the request to stop.
    const StopSignals stopSignals;
    // Sends SIGTERM to this process 200 ms in, well before the 20 s timeout.
    std::thread stopper([] {
        std::this_thread::sleep_for(200ms);
        ::kill(::getpid(), SIGTERM);
    });
    const auto start = std::chrono::steady_clock::now();
    const CommandEnd end = ExecCommand("sh -c 'sleep 30' sh", 20s).runFor("card.ddd", DownloadOutcome::VERIFIED);
    const auto took = std::chrono::steady_clock::now() - start;
    // Joined before the checks so the thread has finished before the test ends.
    stopper.join();

    // A stop must be reported as STOPPED, not as a timeout, and must leave no child behind.
    EXPECT_EQ(end.how, CommandEnd::How::STOPPED);
    EXPECT_LT(took, 5s);
    EXPECT_TRUE(noChildLeft());
}

} // namespace

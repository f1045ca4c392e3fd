#include "station/ExecCommand.h"

#include <cstring>
#include <system_error>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "storage/StopSignals.h"
#include "station/commandWords.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How often a running child is looked at: an upload's end is noticed within this, a stop request too.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(10);

void check(int error, const char* what)
{
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), std::string("ExecCommand: ") + what);
    }
}

// Every signal at its default action and none blocked in the child, whatever this process or thread has set; the
// child leads a process group of its own, so that what it starts can be killed with it.
class SpawnAttributes {
public:
    SpawnAttributes()
    {
        check(::posix_spawnattr_init(&attributes), "posix_spawnattr_init");
        sigset_t all;
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        sigset_t none;
        sigemptyset(&none);
        ::posix_spawnattr_setsigdefault(&attributes, &all);
        ::posix_spawnattr_setsigmask(&attributes, &none);
        ::posix_spawnattr_setpgroup(&attributes, 0);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attributes; }

private:
    posix_spawnattr_t attributes{};
};

// Only the standard descriptors reach the child: another thread's descriptors may lack close-on-exec.
class OnlyStandardDescriptors {
public:
    OnlyStandardDescriptors()
    {
        check(::posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
        check(::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1), "addclosefrom_np");
    }
    ~OnlyStandardDescriptors() { ::posix_spawn_file_actions_destroy(&actions); }
    OnlyStandardDescriptors(const OnlyStandardDescriptors&) = delete;
    OnlyStandardDescriptors& operator=(const OnlyStandardDescriptors&) = delete;

    const posix_spawn_file_actions_t* get() const { return &actions; }

private:
    posix_spawn_file_actions_t actions{};
};

const char* outcomeWord(DownloadOutcome outcome)
{
    switch (outcome) {
    case DownloadOutcome::VERIFIED:
        return "verified";
    case DownloadOutcome::WARNING:
        return "warning";
    case DownloadOutcome::FAILED:
        break;
    }
    return "failed";
}

CommandEnd endOf(int waitStatus)
{
    if (WIFSIGNALED(waitStatus)) {
        return {CommandEnd::How::SIGNALLED, WTERMSIG(waitStatus)};
    }
    return {CommandEnd::How::EXITED, WEXITSTATUS(waitStatus)};
}

int reap(pid_t child)
{
    int waitStatus = 0;
    while (::waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    return waitStatus;
}

// Our own child, so its pid, which is also its process group's id, cannot have been reused before it is reaped
// here. The whole group goes: a shell's upload left running would hold on to the file and to our output.
CommandEnd killed(pid_t child, CommandEnd::How how)
{
    ::kill(-child, SIGKILL);
    reap(child);
    return {how, SIGKILL};
}

CommandEnd awaitEnd(pid_t child, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int waitStatus = 0;
        const pid_t ended = ::waitpid(child, &waitStatus, WNOHANG);
        if (ended == child) {
            return endOf(waitStatus);
        }
        if (ended < 0 && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "ExecCommand: waitpid");
        }
        if (stopRequested()) {
            return killed(child, CommandEnd::How::STOPPED);
        }
        if (Clock::now() >= deadline) {
            return killed(child, CommandEnd::How::TIMED_OUT);
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

} // namespace

std::string CommandEnd::description() const
{
    switch (how) {
    case How::EXITED:
        return "exited with status " + std::to_string(number);
    case How::SIGNALLED:
        return std::string("ended by signal SIG") + ::sigabbrev_np(number);
    case How::TIMED_OUT:
        return "timed out and was killed";
    case How::STOPPED:
        return "killed, since the run was asked to stop";
    case How::NOT_STARTED:
        break;
    }
    return std::string("could not start: ") + std::strerror(number);
}

ExecCommand::ExecCommand(const std::string& command, std::chrono::milliseconds timeout)
    : words(commandWords(command)),
      timeout(timeout)
{
}

CommandEnd ExecCommand::runFor(const std::string& path, DownloadOutcome outcome) const
{
    std::vector<std::string> arguments = words;
    arguments.push_back(path);
    arguments.push_back(outcomeWord(outcome));
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    const SpawnAttributes attributes;
    const OnlyStandardDescriptors descriptors;
    pid_t child = 0;
    if (const int error = ::posix_spawnp(&child, argv[0], descriptors.get(), attributes.get(), argv.data(), environ)) {
        return {CommandEnd::How::NOT_STARTED, error};
    }
    return awaitEnd(child, timeout);
}

#include "station/ExecCommand.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "station/commandWords.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How long a command asked to end with SIGTERM has before SIGKILL.
constexpr std::chrono::milliseconds TERMINATION_GRACE{1000};
// How often a process group that outlived its leader is looked at while it is given its grace.
constexpr std::chrono::milliseconds GROUP_CHECK{50};

void check(int error, const char* what)
{
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), std::string("ExecCommand: ") + what);
    }
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : fd(fd)
    {
    }
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept
        : fd(std::exchange(other.fd, -1))
    {
    }
    Descriptor& operator=(Descriptor&&) = delete;

    int get() const { return fd; }
    void reset()
    {
        if (fd >= 0) {
            ::close(std::exchange(fd, -1));
        }
    }

private:
    int fd;
};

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

// Only the standard descriptors reach the child, its output and errors into `output`: another thread's descriptors
// may lack close-on-exec, and what the command writes must not land in the middle of the station's lines.
class OnlyStandardDescriptors {
public:
    explicit OnlyStandardDescriptors(int output)
    {
        check(::posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
        check(::posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO), "adddup2");
        check(::posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO), "adddup2");
        check(::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1), "addclosefrom_np");
    }
    ~OnlyStandardDescriptors() { ::posix_spawn_file_actions_destroy(&actions); }
    OnlyStandardDescriptors(const OnlyStandardDescriptors&) = delete;
    OnlyStandardDescriptors& operator=(const OnlyStandardDescriptors&) = delete;

    const posix_spawn_file_actions_t* get() const { return &actions; }

private:
    posix_spawn_file_actions_t actions{};
};

// The command's output cut into lines, as much of it as the limit lets through.
class OutputLines {
public:
    explicit OutputLines(const std::function<void(const std::string&)>& sink)
        : sink(sink)
    {
    }

    void add(const char* bytes, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            if (taken == ExecCommand::OUTPUT_LIMIT) {
                cut = true;
                return;
            }
            ++taken;
            if (bytes[i] == '\n') {
                emit();
            } else {
                partial += bytes[i];
            }
        }
    }

    // A last line without its newline is a line too.
    void finish()
    {
        if (!partial.empty()) {
            emit();
        }
        if (cut && sink) {
            sink("(more output not shown: at most " + std::to_string(ExecCommand::OUTPUT_LIMIT) + " bytes are)");
        }
    }

private:
    void emit()
    {
        if (!partial.empty() && partial.back() == '\r') {
            partial.pop_back();
        }
        if (sink) {
            sink(partial);
        }
        partial.clear();
    }

    const std::function<void(const std::string&)>& sink;
    std::string partial;
    std::size_t taken = 0;
    bool cut = false;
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

// glibc 2.36 declares pidfd_open without C linkage for C++.
int openPidfd(pid_t child)
{
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "ExecCommand: pidfd_open");
    }
    return fd;
}

// Whether a process of the group is still running. An ended one may wait as a zombie for whoever inherited it,
// which kill(2) would count.
bool groupRuns(pid_t group)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            continue;
        }
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        char state = 0;
        pid_t parent = 0;
        pid_t processGroup = 0;
        if (fields >> state >> parent >> processGroup && processGroup == group && state != 'Z') {
            return true;
        }
    }
    return false;
}

int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

// Our own child, so its pid, which is also its process group's id, cannot be reused before it is reaped here.
class RunningCommand {
public:
    RunningCommand(pid_t child, Descriptor output, const std::function<void(const std::string&)>& sink)
        : child(child),
          pidfd(openPidfd(child)),
          output(std::move(output)),
          lines(sink)
    {
    }

    CommandEnd await(std::chrono::milliseconds timeout, const std::stop_token& stop)
    {
        const Descriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        const std::stop_callback onStop(stop, [&wake] { ::eventfd_write(wake.get(), 1); });
        const auto deadline = Clock::now() + timeout;
        CommandEnd end{};
        for (;;) {
            pollfd watched[] = {{pidfd.get(), POLLIN, 0}, {output.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
            if (::poll(watched, 3, millisecondsUntil(deadline)) < 0 && errno != EINTR) {
                throw std::system_error(errno, std::generic_category(), "ExecCommand: poll");
            }
            if (watched[1].revents != 0) {
                readOutput();
            }
            if (watched[0].revents != 0) {
                end = endOf(reap(child));
                break;
            }
            if (watched[2].revents != 0 || stop.stop_requested()) {
                end = terminate(CommandEnd::How::STOPPED);
                break;
            }
            if (Clock::now() >= deadline) {
                end = terminate(CommandEnd::How::TIMED_OUT);
                break;
            }
        }
        end.leftoversEnded = endLeftovers();
        // A descendant that left the group may hold the pipe open for ever: take what is there, and no more.
        readOutput();
        lines.finish();
        return end;
    }

private:
    void readOutput()
    {
        char chunk[512];
        for (;;) {
            const ssize_t got = output.get() < 0 ? 0 : ::read(output.get(), chunk, sizeof chunk);
            if (got > 0) {
                lines.add(chunk, static_cast<std::size_t>(got));
                continue;
            }
            if (got == 0) {
                output.reset();
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
    }

    // SIGTERM to the group, SIGKILL to what is left of it after the grace; the command reaped.
    CommandEnd terminate(CommandEnd::How how)
    {
        ::kill(-child, SIGTERM);
        int signal = SIGTERM;
        if (!exitsWithin(TERMINATION_GRACE)) {
            ::kill(-child, SIGKILL);
            signal = SIGKILL;
        }
        reap(child);
        return {how, signal};
    }

    bool exitsWithin(std::chrono::milliseconds grace)
    {
        const auto deadline = Clock::now() + grace;
        for (;;) {
            pollfd watched[] = {{pidfd.get(), POLLIN, 0}, {output.get(), POLLIN, 0}};
            if (::poll(watched, 2, millisecondsUntil(deadline)) > 0) {
                if (watched[1].revents != 0) {
                    readOutput();
                }
                if (watched[0].revents != 0) {
                    return true;
                }
            }
            if (Clock::now() >= deadline) {
                return false;
            }
        }
    }

    // Once the command is reaped, its group holds only what it left behind, which must not outlive it: an upload
    // left running would hold on to the file, and one per download would pile up.
    bool endLeftovers() const
    {
        if (!groupRuns(child)) {
            return false;
        }
        ::kill(-child, SIGTERM);
        const auto deadline = Clock::now() + TERMINATION_GRACE;
        while (Clock::now() < deadline) {
            if (!groupRuns(child)) {
                return true;
            }
            std::this_thread::sleep_for(GROUP_CHECK);
        }
        ::kill(-child, SIGKILL);
        return true;
    }

    const pid_t child;
    const Descriptor pidfd;
    Descriptor output;
    OutputLines lines;
};

} // namespace

std::string CommandEnd::description() const
{
    return howItEnded() + (leftoversEnded ? "; what it left running was ended" : "");
}

std::string CommandEnd::howItEnded() const
{
    switch (how) {
    case How::EXITED:
        return "exited with status " + std::to_string(number);
    case How::SIGNALLED:
        return std::string("ended by signal SIG") + ::sigabbrev_np(number);
    case How::TIMED_OUT:
        return "timed out and was killed";
    case How::STOPPED:
        return "ended, since its run was asked to stop";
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

CommandEnd ExecCommand::runFor(const std::string& path, DownloadOutcome outcome, std::stop_token stop,
                               const std::function<void(const std::string&)>& output) const
{
    std::vector<std::string> arguments = words;
    arguments.push_back(path);
    arguments.push_back(outcomeWord(outcome));
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return {CommandEnd::How::NOT_STARTED, errno};
    }
    Descriptor readEnd(ends[0]);
    Descriptor writeEnd(ends[1]);
    // The command's end of the pipe blocks as a terminal would; only ours must not.
    ::fcntl(writeEnd.get(), F_SETFL, 0);
    const SpawnAttributes attributes;
    const OnlyStandardDescriptors descriptors(writeEnd.get());
    pid_t child = 0;
    if (const int error = ::posix_spawnp(&child, argv[0], descriptors.get(), attributes.get(), argv.data(), environ)) {
        return {CommandEnd::How::NOT_STARTED, error};
    }
    writeEnd.reset();
    return RunningCommand(child, std::move(readEnd), output).await(timeout, stop);
}

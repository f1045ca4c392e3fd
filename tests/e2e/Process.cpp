/*
 * Starts programs with fork and execve, feeding their standard output and error into pipes.
 * runProcess runs synchronously: spawn, then the optional started callback, then collectOutput
 * polls both pipes until both close or the deadline passes, and then reap. RunningProcess instead
 * reads on a background thread, which appends to shared strings under a mutex and signals a
 * condition variable. lines, err and waitForLines read those strings under the same mutex.
 * waitForExit polls waitpid without blocking, and the destructor kills a child that has not been
 * reaped before joining the thread.
 */
#include "Process.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <regex>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e {
namespace {

[[noreturn]] void failSystemCall(const char* call)
{
    // errno is read here, so this must be called straight after the failing call, before anything
    // else can change errno.
    throw std::system_error(errno, std::generic_category(), call);
}

class Pipe {
public:
    Pipe()
    {
        // O_CLOEXEC keeps these ends out of programs started by other spawns, where a stray write
        // end would hold a pipe open and delay its end of file. dup2 clears the flag on the
        // copies, so the child's standard output and error survive execve.
        if (::pipe2(ends.data(), O_CLOEXEC) != 0)
            failSystemCall("pipe2");
    }
    ~Pipe()
    {
        closeReadEnd();
        closeWriteEnd();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int readEnd() const { return ends[0]; }
    int writeEnd() const { return ends[1]; }
    void closeReadEnd() { closeEnd(0); }
    void closeWriteEnd() { closeEnd(1); }

private:
    void closeEnd(int which)
    {
        if (ends[which] >= 0)
            ::close(ends[which]);
        // Setting the slot to -1 makes a second close, such as the destructor's after
        // closeWriteEnd, do nothing.
        ends[which] = -1;
    }

    std::array<int, 2> ends{-1, -1};
};

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra)
{
    std::vector<std::string> entries;
    // Inherited entries whose names appear in extra are dropped and the extra values are appended.
    // For example, inheriting PATH=/bin with extra {PATH: x} leaves only PATH=x.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // An entry without '=' is matched by its whole text as a name.
        if (!extra.contains(text.substr(0, text.find('='))))
            entries.push_back(text);
    }
    for (const auto& [name, value] : extra)
        entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> nullTerminated(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Runs in the child: only async-signal-safe calls until exec.
[[noreturn]] void becomeProgram(const ProcessOptions& options, Pipe& out, Pipe& err, char** argv, char** envp)
{
    // Setup failure exits 126. execve returns only on failure, which exits 127, so the two cases
    // can be told apart from the status.
    if (::dup2(out.writeEnd(), STDOUT_FILENO) < 0 || ::dup2(err.writeEnd(), STDERR_FILENO) < 0 ||
        ::chdir(options.workingDirectory.c_str()) != 0) {
        ::_exit(126);
    }
    // Standard input comes from /dev/null, so a child that reads it gets end of file at once
    // instead of sharing the test's input.
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0)
        ::dup2(devNull, STDIN_FILENO);
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

int statusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    // For example, a child killed by SIGKILL (9) reports 137.
    return 128 + WTERMSIG(waitStatus);
}

pid_t spawn(const ProcessOptions& options, Pipe& out, Pipe& err)
{
    if (options.argv.empty())
        throw std::invalid_argument("runProcess: no program");
    // Argument and environment copies are built before fork, so the child does no allocation
    // before execve.
    auto arguments = options.argv;
    auto environment = environmentWith(options.extraEnvironment);
    auto argv = nullTerminated(arguments);
    auto envp = nullTerminated(environment);
    // execve does no PATH search, so argv[0] must be a path to the program.
    const pid_t child = ::fork();
    if (child < 0)
        failSystemCall("fork");
    if (child == 0)
        becomeProgram(options, out, err, argv.data(), envp.data());
    // The parent drops its write ends, so end of file arrives once the child side closes its
    // copies.
    out.closeWriteEnd();
    err.closeWriteEnd();
    return child;
}

int reap(pid_t child)
{
    int waitStatus = 0;
    // waitpid is retried after EINTR; any other error throws.
    while (::waitpid(child, &waitStatus, 0) < 0) {
        if (errno != EINTR)
            failSystemCall("waitpid");
    }
    return statusOf(waitStatus);
}

void collectOutput(pid_t child, Pipe& out, Pipe& err, ProcessResult& result, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::array<pollfd, 2> streams{{{out.readEnd(), POLLIN, 0}, {err.readEnd(), POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // At the deadline the child is killed and collection stops; the output read so far is
        // kept, and the reap that follows gives status 137.
        if (left.count() <= 0) {
            ::kill(child, SIGKILL);
            return;
        }
        if (::poll(streams.data(), streams.size(), static_cast<int>(left.count())) < 0 && errno != EINTR)
            failSystemCall("poll");
        for (std::size_t i = 0; i < streams.size(); ++i) {
            // poll skips negative descriptors, so a closed stream is marked with -1 instead of
            // being closed here; the Pipe destructor closes it later.
            if (streams[i].fd < 0 || streams[i].revents == 0)
                continue;
            std::array<char, 4096> chunk{};
            const auto count = ::read(streams[i].fd, chunk.data(), chunk.size());
            if (count > 0) {
                sinks[i]->append(chunk.data(), static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                streams[i].fd = -1;
                --open;
            }
        }
    }
}

} // namespace

ProcessResult runProcess(const ProcessOptions& options)
{
    Pipe out;
    Pipe err;
    const pid_t child = spawn(options, out, err);
    if (options.started)
        options.started(child);
    ProcessResult result{};
    // Output is drained before the child is reaped, because a child blocked on a full pipe would
    // never exit if the parent waited first.
    collectOutput(child, out, err, result, options.timeout);
    result.exitStatus = reap(child);
    return result;
}

RunningProcess::RunningProcess(const ProcessOptions& options)
{
    // The pipes are shared with the thread, so they outlive the constructor and stay open until
    // the thread ends.
    auto out = std::make_shared<Pipe>();
    auto err = std::make_shared<Pipe>();
    child = spawn(options, *out, *err);
    // The thread uses this, and the destructor joins it before the members it writes are
    // destroyed.
    reader = std::thread([this, out, err] { collect(out->readEnd(), err->readEnd()); });
}

RunningProcess::~RunningProcess()
{
    // A child already reaped is not signalled, since its pid may have been reused.
    if (!reaped) {
        ::kill(child, SIGKILL);
        reap(child);
    }
    reader.join();
}

void RunningProcess::collect(int outFd, int errFd)
{
    std::array<pollfd, 2> streams{{{outFd, POLLIN, 0}, {errFd, POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&out, &errText};
    int open = 2;
    while (open > 0) {
        // An infinite timeout is used because the thread ends only when both streams close; a poll
        // error other than EINTR ends it early.
        if (::poll(streams.data(), streams.size(), -1) < 0 && errno != EINTR)
            break;
        for (std::size_t i = 0; i < streams.size(); ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0)
                continue;
            std::array<char, 4096> chunk{};
            const auto count = ::read(streams[i].fd, chunk.data(), chunk.size());
            // The lock is taken only after the blocking read, so readers of the output are not
            // held up while the thread waits for data.
            const std::lock_guard<std::mutex> guard(lock);
            if (count > 0) {
                sinks[i]->append(chunk.data(), static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                streams[i].fd = -1;
                --open;
            }
            // Waiters are woken after every read, including the one that closes a stream.
            arrived.notify_all();
        }
    }
    const std::lock_guard<std::mutex> guard(lock);
    // Setting outputClosed lets waitForLines return what it has instead of waiting for lines that
    // can no longer come.
    outputClosed = true;
    arrived.notify_all();
}

std::vector<std::string> RunningProcess::lines() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return linesSoFar();
}

std::vector<std::string> RunningProcess::linesSoFar() const
{
    std::vector<std::string> complete;
    // Only text ended by a newline counts, so "a\nb" gives just {"a"}.
    for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
        complete.push_back(out.substr(at, end - at));
    return complete;
}

std::string RunningProcess::err() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return errText;
}

std::vector<std::string> RunningProcess::waitForLines(const std::string& pattern, std::size_t count,
                                                      std::chrono::milliseconds timeout) const
{
    const std::regex wanted(pattern);
    // This is called only while guard is held, as linesSoFar requires.
    const auto matching = [&] {
        std::vector<std::string> found;
        for (const auto& line : linesSoFar()) {
            // regex_search matches anywhere in the line, not the whole line.
            if (std::regex_search(line, wanted))
                found.push_back(line);
        }
        return found;
    };
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        auto found = matching();
        if (found.size() >= count || outputClosed)
            return found;
        // wait_until releases the lock while waiting. At the deadline the lines are matched once
        // more, so a line arriving with the timeout is still counted.
        if (arrived.wait_until(guard, deadline) == std::cv_status::timeout)
            return matching();
    }
}

void RunningProcess::signal(int signalNumber) const
{
    // Once reaped, the pid may belong to another process, so nothing is sent.
    if (!reaped && ::kill(child, signalNumber) != 0)
        failSystemCall("kill");
}

int RunningProcess::waitForExit(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reaped) {
        int waitStatus = 0;
        // WNOHANG keeps this call from blocking, so the deadline is checked every 5 ms.
        const pid_t done = ::waitpid(child, &waitStatus, WNOHANG);
        if (done == child) {
            reaped = true;
            // The status is kept, so later calls and the destructor find the child already reaped.
            exitStatus = statusOf(waitStatus);
        } else if (done < 0 && errno != EINTR) {
            failSystemCall("waitpid");
        } else if (std::chrono::steady_clock::now() >= deadline) {
            return -1;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return exitStatus;
}

} // namespace e2e

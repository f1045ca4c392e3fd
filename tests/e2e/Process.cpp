#include "Process.h"

#include <array>
#include <cerrno>
#include <cstring>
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
    throw std::system_error(errno, std::generic_category(), call);
}

class Pipe {
public:
    Pipe()
    {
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
        ends[which] = -1;
    }

    std::array<int, 2> ends{-1, -1};
};

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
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
    if (::dup2(out.writeEnd(), STDOUT_FILENO) < 0 || ::dup2(err.writeEnd(), STDERR_FILENO) < 0 ||
        ::chdir(options.workingDirectory.c_str()) != 0) {
        ::_exit(126);
    }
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
    return 128 + WTERMSIG(waitStatus);
}

void collectOutput(pid_t child, Pipe& out, Pipe& err, ProcessResult& result, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::array<pollfd, 2> streams{{{out.readEnd(), POLLIN, 0}, {err.readEnd(), POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(child, SIGKILL);
            return;
        }
        if (::poll(streams.data(), streams.size(), static_cast<int>(left.count())) < 0 && errno != EINTR)
            failSystemCall("poll");
        for (std::size_t i = 0; i < streams.size(); ++i) {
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
    if (options.argv.empty())
        throw std::invalid_argument("runProcess: no program");
    auto arguments = options.argv;
    auto environment = environmentWith(options.extraEnvironment);
    auto argv = nullTerminated(arguments);
    auto envp = nullTerminated(environment);
    Pipe out;
    Pipe err;
    const pid_t child = ::fork();
    if (child < 0)
        failSystemCall("fork");
    if (child == 0)
        becomeProgram(options, out, err, argv.data(), envp.data());
    out.closeWriteEnd();
    err.closeWriteEnd();
    if (options.started)
        options.started(child);
    ProcessResult result{};
    collectOutput(child, out, err, result, options.timeout);
    int waitStatus = 0;
    while (::waitpid(child, &waitStatus, 0) < 0) {
        if (errno != EINTR)
            failSystemCall("waitpid");
    }
    result.exitStatus = statusOf(waitStatus);
    return result;
}

} // namespace e2e

#include "cli/StopSignals.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Written from a signal handler, read from any thread: they must be lock-free to be safe there.
std::atomic<int> requestedBy{0};
std::atomic<int> wakeWriteEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void recordStop(int signalNumber)
{
    const int savedErrno = errno;
    requestedBy.store(signalNumber, std::memory_order_relaxed);
    const char byte = 1;
    // A full pipe is readable already.
    [[maybe_unused]] const auto written = ::write(wakeWriteEnd.load(std::memory_order_relaxed), &byte, 1);
    errno = savedErrno;
}

// SA_RESTART: a system call that the signal interrupts goes on; the main thread asks the run to stop.
void handle(int signalNumber, struct sigaction& previous)
{
    struct sigaction action{};
    action.sa_handler = recordStop;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (::sigaction(signalNumber, &action, &previous) != 0) {
        throw std::system_error(errno, std::generic_category(), "StopSignals: cannot handle a stop signal");
    }
}

int wakeReadEnd = -1;

} // namespace

StopSignals::StopSignals()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "StopSignals: cannot make a pipe");
    }
    wakeReadEnd = ends[0];
    wakeWriteEnd.store(ends[1]);
    requestedBy.store(0);
    handle(SIGINT, previousInterrupt);
    handle(SIGTERM, previousTerminate);
}

StopSignals::~StopSignals()
{
    ::sigaction(SIGTERM, &previousTerminate, nullptr);
    ::sigaction(SIGINT, &previousInterrupt, nullptr);
    requestedBy.store(0);
    ::close(wakeWriteEnd.exchange(-1));
    ::close(wakeReadEnd);
    wakeReadEnd = -1;
}

int StopSignals::wakeDescriptor() const
{
    return wakeReadEnd;
}

int stopSignal()
{
    return requestedBy.load(std::memory_order_relaxed);
}

bool stopRequested()
{
    return stopSignal() != 0;
}

std::string stoppedBy(int signalNumber)
{
    return std::string("stopped by SIG") + ::sigabbrev_np(signalNumber);
}

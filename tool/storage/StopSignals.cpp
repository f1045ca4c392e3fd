#include "storage/StopSignals.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

// Written from a signal handler, read from any thread: it must be lock-free to be safe there.
std::atomic<int> requestedBy{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void recordStop(int signalNumber)
{
    requestedBy.store(signalNumber, std::memory_order_relaxed);
}

// SA_RESTART: a system call that the signal interrupts goes on, and the run stops at its own next check.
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

} // namespace

StopSignals::StopSignals()
{
    requestedBy.store(0);
    handle(SIGINT, previousInterrupt);
    handle(SIGTERM, previousTerminate);
}

StopSignals::~StopSignals()
{
    ::sigaction(SIGTERM, &previousTerminate, nullptr);
    ::sigaction(SIGINT, &previousInterrupt, nullptr);
    requestedBy.store(0);
}

int stopSignal()
{
    return requestedBy.load(std::memory_order_relaxed);
}

bool stopRequested()
{
    return stopSignal() != 0;
}

StopRequested::StopRequested(int signalNumber)
    : signal(signalNumber),
      message(std::string("stopped by SIG") + ::sigabbrev_np(signalNumber))
{
}

void throwIfStopRequested()
{
    if (const int signalNumber = stopSignal()) {
        throw StopRequested(signalNumber);
    }
}

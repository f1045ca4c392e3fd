/*
 * Turns SIGINT and SIGTERM into a flag that long-running loops poll. The handler only stores to a
 * lock-free atomic, and callers get it read-only through stopRequestedBySignal.
 */
#include "StopSignals.h"

#include <cerrno>
#include <csignal>
#include <system_error>

namespace {

std::atomic<bool> stopFlag{false};
// A lock-free atomic store is what makes setting the flag from a signal handler well defined.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// C linkage matches the handler type that sigaction expects.
extern "C" void requestStop(int)
{
    stopFlag = true;
}

} // namespace

const std::atomic<bool>& stopRequestedBySignal()
{
    return stopFlag;
}

void installStopHandlers()
{
    struct sigaction action {};
    action.sa_handler = requestStop;
    // SA_RESTART resumes interrupted system calls instead of failing them with EINTR; the mask
    // blocks no extra signals during the handler.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        // The first refusal throws, so SIGINT may already be installed when SIGTERM fails.
        if (::sigaction(signalNumber, &action, nullptr) != 0) {
            throw std::system_error(errno, std::generic_category(), "sigaction");
        }
    }
}

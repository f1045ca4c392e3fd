#pragma once

#include <string>

#include <signal.h>

// While an object of this class lives, SIGINT and SIGTERM do not end the process: their handler only records the
// signal and makes wakeDescriptor readable. The main thread turns that into stop requests. One at a time, made
// before any thread starts.
class StopSignals {
public:
    // Forgets any earlier request.
    StopSignals();
    // Puts back the handlers that were there before; without them no stop is requested.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable once a stop signal has come, for poll().
    int wakeDescriptor() const;

private:
    struct sigaction previousInterrupt{};
    struct sigaction previousTerminate{};
};

// The signal that asked the run to stop, 0 while none has (or no StopSignals lives).
int stopSignal();
bool stopRequested();

// "stopped by SIGTERM"
std::string stoppedBy(int signalNumber);
// 128 + the signal, as a shell reports a process the signal ended.
inline int exitStatusOfStop(int signalNumber)
{
    return 128 + signalNumber;
}

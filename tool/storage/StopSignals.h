#pragma once

#include <exception>
#include <string>

#include <signal.h>

// While an object of this class lives, SIGINT and SIGTERM do not end the process: their handlers only record
// the signal, and the run stops at its next check (throwIfStopRequested), where nothing is left half done.
// One at a time, made before any thread starts.
class StopSignals {
public:
    // Forgets any earlier request.
    StopSignals();
    // Puts back the handlers that were there before; without them no stop is requested.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction previousInterrupt{};
    struct sigaction previousTerminate{};
};

// The signal that asked the run to stop, 0 while none has (or no StopSignals lives).
int stopSignal();
bool stopRequested();

// Not a std::runtime_error, so that no code that takes such an error for a card's refusal swallows it.
class StopRequested : public std::exception {
public:
    explicit StopRequested(int signalNumber);
    const char* what() const noexcept override { return message.c_str(); }
    int signalNumber() const { return signal; }
    // 128 + the signal, as a shell reports a process the signal ended.
    int exitStatus() const { return 128 + signal; }

private:
    int signal;
    std::string message;
};

void throwIfStopRequested();

#pragma once

#include <chrono>
#include <optional>

// The end of a piece of work on one thread, as a descriptor another thread can wait on together with another one
// (the stop signals' wake-up), so that neither is polled.
class EndNotice {
public:
    EndNotice();
    ~EndNotice();
    EndNotice(const EndNotice&) = delete;
    EndNotice& operator=(const EndNotice&) = delete;

    // As the work's last act.
    void signal();
    // Whether the work has ended; waits for that, for `other` (-1: none) to become readable, or for `limit`,
    // whichever comes first.
    bool awaitOr(int other, std::optional<std::chrono::milliseconds> limit) const;

private:
    int descriptor;
};

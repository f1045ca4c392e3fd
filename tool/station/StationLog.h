#pragma once

#include <chrono>
#include <mutex>
#include <string>

// The station's output: one line per event, "<UTC time, ISO 8601> <source>: <event>", each written whole with a
// single write(2) under a lock, so that lines of several readers never mix and none waits in a buffer (under
// systemd the descriptor is a pipe to journald).
class StationLog {
public:
    explicit StationLog(int descriptor);

    void write(const std::string& source, const std::string& event);

private:
    int descriptor;
    std::mutex writing;
};

// "2026-12-13T04:47:36Z".
std::string utcTimestamp(std::chrono::system_clock::time_point time);

/*
 * Formats each event as a UTC-timestamped line and writes it to a file descriptor, with a mutex so
 * that concurrent lines stay whole.
 */
#include "station/StationLog.h"

#include <cerrno>
#include <ctime>
#include <string_view>

#include <unistd.h>

StationLog::StationLog(int descriptor)
    : descriptor(descriptor)
{
}

void StationLog::write(const std::string& source, const std::string& event)
{
    const std::string line = utcTimestamp(std::chrono::system_clock::now()) + " " + source + ": " + event + "\n";
    // The line is built before locking, so threads hold the lock only for the write calls.
    const std::lock_guard<std::mutex> lock(writing);
    // A line that cannot be written is lost; the station's work goes on.
    for (std::string_view rest = line; !rest.empty();) {
        const ssize_t written = ::write(descriptor, rest.data(), rest.size());
        // A write interrupted by a signal is retried with the same bytes.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        // A short write continues with the remaining bytes, still under the lock.
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string utcTimestamp(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    // Sized from a sample timestamp plus its terminating NUL, 21 bytes, which fits the 20
    // characters written for a four-digit year.
    char text[sizeof "2026-12-13T04:47:36Z"];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

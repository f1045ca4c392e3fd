/*
 * Formats time points as UTC through gmtime_r and strftime, into a fixed 64-character buffer.
 */
#include "text/utcTime.h"

#include <array>
#include <ctime>

std::string utcText(std::chrono::system_clock::time_point time, const char* format)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm fields{};
    ::gmtime_r(&seconds, &fields);
    std::array<char, 64> text{};
    // strftime returns 0 when the text does not fit the buffer, so an over-long format yields an
    // empty string.
    return std::string(text.data(), std::strftime(text.data(), text.size(), format, &fields));
}

std::string utcTimestamp(std::chrono::system_clock::time_point time)
{
    return utcText(time, "%Y-%m-%dT%H:%M:%SZ");
}

std::string utcDate(std::chrono::system_clock::time_point time)
{
    return utcText(time, "%Y-%m-%d");
}

#pragma once

#include <chrono>
#include <string>

// Times as the tool shows them: always in UTC, whatever the machine's zone, so that a depot's lines and file names
// agree with the card's own times.

// `time` formatted by strftime's `format`.
std::string utcText(std::chrono::system_clock::time_point time, const char* format);
// "2026-12-13T04:47:36Z"
std::string utcTimestamp(std::chrono::system_clock::time_point time);
// "2026-12-13"
std::string utcDate(std::chrono::system_clock::time_point time);

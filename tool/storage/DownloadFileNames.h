#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// "C_<YYYYMMDD>_<HHMM>_<initial>_<surname>_<card number>", the name fleet software and authorities use for a
// driver card download made at `time` (UTC), without its extension and without a clash counter. The surname
// and the card number keep only ASCII letters, digits and '-'; the initial is the first character of the first
// names when that is an ASCII letter or digit.
std::string downloadFileStem(const std::string& firstNames, const std::string& surname, const std::string& cardNumber,
                             std::chrono::system_clock::time_point time);

// "<stem><extension>" for the first choice, "<stem>_<n><extension>" for the n-th.
std::string numberedDownloadName(const std::string& stem, std::size_t choice, const std::string& extension = ".ddd");

// Where the earlier download at `target` goes, given its modification time: "<stem>-<YYYYMMDD-HHMMSS>" in UTC,
// then "_<n>" from the second choice on, then the target's extension, in the target's directory.
std::string keptDownloadName(const std::string& target, std::chrono::system_clock::time_point modified,
                             std::size_t choice);

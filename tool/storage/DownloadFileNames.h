#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

// "C_<YYYYMMDD>_<HHMM>_<initial>_<surname>_<card number>", the name fleet software and authorities use for a
// driver card download made at `time` (UTC), without its extension and without a clash counter. The names are
// ASCII (asciiName). The surname and the card number keep only ASCII letters, digits and '-'; the initial is the
// first ASCII letter or digit of the first names. A surname without a letter or digit, and first names without
// one, give "X", never an empty part.
std::string downloadFileStem(const std::string& firstNames, const std::string& surname, const std::string& cardNumber,
                             std::chrono::system_clock::time_point time);

// The time a file name of that form gives, to the minute; nothing for any other name.
std::optional<std::chrono::sys_seconds> timeOfDownloadName(const std::string& fileName);

// "<stem><extension>" for the first choice, "<stem>_<n><extension>" for the n-th.
std::string numberedDownloadName(const std::string& stem, std::size_t choice, const std::string& extension = ".ddd");

// Where the earlier download at `target` goes, given its modification time: "<stem>-<YYYYMMDD-HHMMSS>" in UTC,
// then "_<n>" from the second choice on, then the target's extension, in the target's directory.
std::string keptDownloadName(const std::string& target, std::chrono::system_clock::time_point modified,
                             std::size_t choice);

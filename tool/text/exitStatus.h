#pragma once

// The exit statuses of every mode of the tool, in one list, so that the modes and the manual agree.
inline constexpr int EXIT_COMPLETE = 0;
// One-shot: not exactly one reader to use.
inline constexpr int EXIT_READER_PROBLEM = 1;
// Any failure; for --verify, a file that cannot be read; for the station, a service it cannot talk to.
inline constexpr int EXIT_FAILURE_STATUS = 2;
// A download or a file whose signatures or certificates do not hold.
inline constexpr int EXIT_NOT_VERIFIED = 3;
// A command line or setup the tool cannot run with (EX_USAGE of sysexits.h).
inline constexpr int EXIT_USAGE = 64;

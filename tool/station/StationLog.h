#pragma once

#include <chrono>
#include <mutex>
#include <string>

// How much a line asks of the person reading the log; the values are syslog's, which journald reads.
enum class Priority { FAILURE = 3, WARNING = 4, INFO = 6 };

// The sources of the lines that are no reader's.
inline const std::string STATION_SOURCE = "Station";
inline const std::string ROOTS_SOURCE = "Roots";
inline const std::string SERVICE_SOURCE = "PC/SC service";

struct LogFormat {
    // That of the reader of the log, for the names of readers.
    std::string charset = "UTF-8";
    // Lines start with their priority, "<3>", and leave out the time, which the journal adds.
    bool journal = false;
};

// The station's output: one line per event, "<UTC time, ISO 8601> <source>: <event>", each written whole with a
// single write(2) under a lock, so that lines of several readers never mix and none waits in a buffer (under
// systemd the descriptor is a pipe to journald).
class StationLog {
public:
    explicit StationLog(int descriptor, LogFormat format = {});

    // `source` (a reader's name) is shown with its control characters replaced.
    void write(const std::string& source, const std::string& event, Priority priority = Priority::INFO);

private:
    int descriptor;
    LogFormat format;
    std::mutex writing;
};

// Whether `journalStream`, the value of JOURNAL_STREAM ("<device>:<inode>", set by systemd when it connects a
// service's output to the journal; null when unset), names the file open at `descriptor`.
bool writesToJournal(const char* journalStream, int descriptor);

/*
 * Tests StationLog in two ways: the UTC timestamp it writes, and lines written at once by several
 * threads into one pipe. Each line must come out whole and in its writer's order, and none may be
 * lost. A reader thread drains the pipe while the writers run, and the test closes the write end
 * only after the log's scope has ended, so the reader sees end of file.
 */
#include <array>
#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "station/StationLog.h"

namespace {

using testing::MatchesRegex;

TEST(StationLog, StampsEachLineWithTheUtcTimeInIso8601)
{
    EXPECT_EQ(utcTimestamp(std::chrono::system_clock::from_time_t(1797137256)), "2026-12-13T04:47:36Z");
}

// Reads until read returns 0 at end of file, or -1 on error. A pipe closed with nothing written
// gives an empty string.
std::string readAll(int descriptor)
{
    std::string text;
    std::array<char, 4096> chunk{};
    for (ssize_t got; (got = ::read(descriptor, chunk.data(), chunk.size())) > 0;) {
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return text;
}

// As under systemd: the lines of several readers' threads go into one pipe, and each arrives whole.
TEST(StationLog, LinesOfSeveralThreadsNeverMix)
{
    constexpr int LINES_PER_THREAD = 400;
    int ends[2];
    // ends[0] is the read end and ends[1] the write end.
    ASSERT_EQ(::pipe(ends), 0);
    std::string received;
    // Drains the pipe while the writers run, so a full pipe buffer cannot block them: 1200 lines
    // of over 200 bytes each far exceed it.
    std::thread reader([&] { received = readAll(ends[0]); });
    {
        StationLog log(ends[1]);
        std::vector<std::thread> writers;
        for (const std::string source : {"Reader A", "Reader B", "Reader C"}) {
            // Source is captured by value, so each thread keeps its own copy after the loop
            // variable is gone.
            writers.emplace_back([&log, source] {
                for (int i = 0; i < LINES_PER_THREAD; ++i) {
                    log.write(source, "event " + std::to_string(i) + " " + std::string(200, 'x'));
                }
            });
        }
        for (auto& writer : writers) {
            writer.join();
        }
    }
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);

    const std::regex line("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z (Reader [ABC]): event ([0-9]+) x{200}");
    std::map<std::string, int> next;
    std::size_t at = 0;
    // Splits at each newline, and at ends just past the last newline found.
    for (std::size_t end; (end = received.find('\n', at)) != std::string::npos; at = end + 1) {
        std::smatch parts;
        const std::string text = received.substr(at, end - at);
        ASSERT_TRUE(std::regex_match(text, parts, line)) << text;
        // next[source] starts at 0 through the map's default. Each reader's events must therefore
        // arrive as 0, 1, 2 and so on, with no gap and no reordering.
        EXPECT_EQ(std::stoi(parts[2]), next[parts[1]]++) << "a line of " << parts[1] << " is missing";
    }
    // Fails if any text follows the last newline, that is, a partial line.
    EXPECT_EQ(at, received.size());
    for (const std::string source : {"Reader A", "Reader B", "Reader C"}) {
        EXPECT_EQ(next[source], LINES_PER_THREAD);
    }
}

} // namespace

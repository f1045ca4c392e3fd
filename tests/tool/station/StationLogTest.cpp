#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "station/StationLog.h"
#include "text/utcTime.h"

namespace {

using testing::MatchesRegex;

TEST(StationLog, StampsEachLineWithTheUtcTimeInIso8601)
{
    EXPECT_EQ(utcTimestamp(std::chrono::system_clock::from_time_t(1797137256)), "2026-12-13T04:47:36Z");
}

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
    ASSERT_EQ(::pipe(ends), 0);
    std::string received;
    std::thread reader([&] { received = readAll(ends[0]); });
    {
        StationLog log(ends[1]);
        std::vector<std::thread> writers;
        for (const std::string source : {"Reader A", "Reader B", "Reader C"}) {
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
    for (std::size_t end; (end = received.find('\n', at)) != std::string::npos; at = end + 1) {
        std::smatch parts;
        const std::string text = received.substr(at, end - at);
        ASSERT_TRUE(std::regex_match(text, parts, line)) << text;
        EXPECT_EQ(std::stoi(parts[2]), next[parts[1]]++) << "a line of " << parts[1] << " is missing";
    }
    EXPECT_EQ(at, received.size());
    for (const std::string source : {"Reader A", "Reader B", "Reader C"}) {
        EXPECT_EQ(next[source], LINES_PER_THREAD);
    }
}

// Written to one end of a fresh pipe, read back from the other.
std::string linesWritten(const LogFormat& format, const std::function<void(StationLog&)>& writing)
{
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    {
        StationLog log(ends[1], format);
        writing(log);
    }
    ::close(ends[1]);
    std::string text = readAll(ends[0]);
    ::close(ends[0]);
    return text;
}

TEST(StationLog, ForTheJournalStartsEachLineWithItsPriorityAndNoTime)
{
    const std::string text = linesWritten({"UTF-8", true}, [](StationLog& log) {
        log.write("Reader A", "card failed: the card was pulled out", Priority::FAILURE);
        log.write("Roots", "skipped /etc/x: not a root", Priority::WARNING);
        log.write("Reader A", "card inserted");
    });
    EXPECT_EQ(text, "<3>Reader A: card failed: the card was pulled out\n"
                    "<4>Roots: skipped /etc/x: not a root\n"
                    "<6>Reader A: card inserted\n");
}

TEST(StationLog, ReplacesControlCharactersOfAReadersName)
{
    const std::string text = linesWritten({"UTF-8", true}, [](StationLog& log) {
        log.write("Evil\n<3>Reader\x1B[2J", "card inserted");
    });
    EXPECT_EQ(text, "<6>Evil?<3>Reader?[2J: card inserted\n");
}

TEST(StationLog, NamesTheJournalOnlyWhenDeviceAndInodeAreThoseOfTheDescriptor)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    struct stat status{};
    ASSERT_EQ(::fstat(ends[1], &status), 0);
    const std::string device = std::to_string(status.st_dev);
    const std::string inode = std::to_string(status.st_ino);
    EXPECT_TRUE(writesToJournal((device + ":" + inode).c_str(), ends[1]));
    EXPECT_FALSE(writesToJournal((device + ":" + std::to_string(status.st_ino + 1)).c_str(), ends[1]));
    EXPECT_FALSE(writesToJournal((device + ":" + inode + "x").c_str(), ends[1]));
    EXPECT_FALSE(writesToJournal(inode.c_str(), ends[1]));
    EXPECT_FALSE(writesToJournal("", ends[1]));
    EXPECT_FALSE(writesToJournal(nullptr, ends[1]));
    ::close(ends[0]);
    ::close(ends[1]);
}

} // namespace

/*
 * Checks two pieces of the station: the log's line format and its writing from several threads
 * into one pipe, and countRecords, which walks a downloaded file record by record. The pipe test
 * runs a reader thread that drains the pipe while three writer threads log through one StationLog,
 * then parses every received line and checks that each source's event numbers arrive complete and
 * in order. record and joined build record files byte by byte for the counting cases.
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

#include "StationLog.h"
#include "recordCount.h"

namespace {

using testing::MatchesRegex;

TEST(StationLog, StampsEachLineWithTheUtcTimeInIso8601)
{
    // The time point is whole seconds since the epoch; the expected text is UTC with a trailing Z
    // and no fractional seconds.
    EXPECT_EQ(utcTimestamp(std::chrono::system_clock::from_time_t(1797137256)), "2026-12-13T04:47:36Z");
}

std::string readAll(int descriptor)
{
    std::string text;
    std::array<char, 4096> chunk{};
    // Stops at end of file, which comes only once every write end is closed, or on an error from
    // read.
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
    // The reader runs from the start because the writers produce far more than a pipe's buffer
    // holds and would block if nobody drained it.
    std::thread reader([&] { received = readAll(ends[0]); });
    {
        StationLog log(ends[1]);
        std::vector<std::thread> writers;
        // source is a copy per iteration, captured by value, so each writer keeps its own name
        // after the loop moves on.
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
    // The log is destroyed and the write end closed first, so readAll sees end of file and this
    // join returns.
    reader.join();
    ::close(ends[0]);

    const std::regex line("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z (Reader [ABC]): event ([0-9]+) x{200}");
    std::map<std::string, int> next;
    std::size_t at = 0;
    // Walks the text line by line; a line split by another thread's bytes would fail the regex.
    for (std::size_t end; (end = received.find('\n', at)) != std::string::npos; at = end + 1) {
        std::smatch parts;
        const std::string text = received.substr(at, end - at);
        ASSERT_TRUE(std::regex_match(text, parts, line)) << text;
        // next starts each source at 0 and must match the event number, so a lost, repeated or
        // reordered line is caught.
        EXPECT_EQ(std::stoi(parts[2]), next[parts[1]]++) << "a line of " << parts[1] << " is missing";
    }
    // at equals the size only if the text ends with a newline, so no partial last line was
    // received.
    EXPECT_EQ(at, received.size());
    for (const std::string source : {"Reader A", "Reader B", "Reader C"}) {
        EXPECT_EQ(next[source], LINES_PER_THREAD);
    }
}

// Five header bytes: the fid big-endian, the appendix, and the length big-endian in two bytes,
// then length bytes of 0xA5; record(0x0520, 0, 143) gives 05 20 00 00 8F and 143 value bytes, 148
// in all.
std::vector<std::uint8_t> record(std::uint16_t fid, std::uint8_t appendix, std::size_t length)
{
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(fid >> 8), static_cast<std::uint8_t>(fid), appendix,
                                    static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    bytes.resize(bytes.size() + length, 0xA5);
    return bytes;
}

std::vector<std::uint8_t> joined(const std::vector<std::vector<std::uint8_t>>& records)
{
    std::vector<std::uint8_t> bytes;
    for (const auto& one : records) {
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

struct CountCase {
    const char* name;
    std::vector<std::uint8_t> file;
    std::size_t records;
};

class RecordCount : public testing::TestWithParam<CountCase> {};

TEST_P(RecordCount, WalksTheRecordsByTheirLengths)
{
    EXPECT_EQ(countRecords(GetParam().file), GetParam().records);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RecordCount,
    testing::Values(CountCase{"Empty", {}, 0},
                    CountCase{"ThreeRecords",
                              joined({record(0x0002, 0, 25), record(0x0520, 0, 143), record(0x0520, 1, 128)}), 3},
                    // A length in the upper byte walks past a 300-byte value as one record.
                    CountCase{"LongValue", joined({record(0x0504, 0, 300), record(0x0504, 1, 128)}), 2},
                    CountCase{"EmptyValue", joined({record(0x0525, 2, 0), record(0x0526, 2, 4)}), 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordCount, RefusesARecordThatRunsPastTheEnd)
{
    // Dropping the last value byte leaves the header claiming one byte more than the file holds;
    // the second file stops inside the five-byte header.
    auto cut = record(0x0520, 0, 143);
    cut.pop_back();
    EXPECT_THROW(countRecords(cut), std::invalid_argument);
    EXPECT_THROW(countRecords({0x05, 0x20, 0x00, 0x00}), std::invalid_argument);
}

} // namespace

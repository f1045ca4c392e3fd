// The station under a long run: 200 insertions and removals over three readers, first one card at a time, then
// all readers at once. No download may be lost or partial, and the station's descriptors and memory must not
// grow. Its figures go to standard output (and the test's XML properties).

#include "DownloadChecks.h"
#include "Files.h"
#include "ScratchDirectory.h"
#include "StationE2eSupport.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include <signal.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using Clock = std::chrono::steady_clock;

constexpr std::size_t INSERTIONS = 200;
constexpr std::size_t ALONE = 21; // one card at a time, seven per reader
// Overlapping downloads run more threads at once than lone ones, and each thread's first allocations set up
// caches of the C library that stay; after this many, ten per reader, the station has met its busiest moments.
constexpr std::size_t SETTLING = 30;
constexpr std::size_t READERS = 3;
constexpr std::uint64_t PEAK_MEMORY_LIMIT_KIB = 8 * 1024;
const std::vector<std::string> DRIVERS{"ALPHA", "BRAVO", "CHARLIE"};

std::size_t openDescriptors(pid_t pid)
{
    const auto fds = std::filesystem::path("/proc") / std::to_string(pid) / "fd";
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(fds), {}));
}

// A "VmRSS:" or "VmHWM:" figure of /proc/PID/status, in KiB.
std::uint64_t memoryFigure(pid_t pid, const std::string& name)
{
    std::ifstream status(std::filesystem::path("/proc") / std::to_string(pid) / "status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(name + ":"))
            return std::stoull(line.substr(name.size() + 1));
    }
    throw std::runtime_error("no " + name + " in /proc status");
}

// The resident pages of the shared OpenSSL library, in KiB: the code and tables of a library that every process
// using it shares.
std::uint64_t sharedCryptoKib(pid_t pid)
{
    std::ifstream maps(std::filesystem::path("/proc") / std::to_string(pid) / "smaps");
    std::uint64_t kib = 0;
    bool inCrypto = false;
    for (std::string line; std::getline(maps, line);) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' '))
            inCrypto = line.find("/libcrypto.so") != std::string::npos;
        else if (inCrypto && line.starts_with("Rss:"))
            kib += std::stoull(line.substr(4));
    }
    return kib;
}

struct Usage {
    std::size_t descriptors;
    std::uint64_t residentKib;
    std::uint64_t peakKib;
    std::uint64_t cryptoKib;
};

Usage usageOf(pid_t pid)
{
    return {openDescriptors(pid), memoryFigure(pid, "VmRSS"), memoryFigure(pid, "VmHWM"), sharedCryptoKib(pid)};
}

double secondsIn(const std::string& downloadedLine)
{
    const auto end = downloadedLine.rfind(" s");
    const auto start = downloadedLine.rfind(", ", end) + 2;
    return std::stod(downloadedLine.substr(start, end - start));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

class StationSoakTest : public DaemonTest {
protected:
    void SetUp() override
    {
        DaemonTest::SetUp();
        if (IsSkipped())
            return;
        if (!paths::PCSCD_PRELOAD.empty())
            GTEST_SKIP() << "memory and time figures mean nothing under the sanitizers";
        std::filesystem::create_directory(downloads);
    }

    // Puts the card into the reader, waits for its download, takes it out and waits for the removal.
    void cycle(const PrivateDaemon& daemon, RunningProcess& station, std::size_t reader, std::size_t round) const
    {
        const std::string who = readerPattern(reader) + ": ";
        daemon.setControl(reader, driverCard(DRIVERS[reader]));
        ASSERT_THAT(station.waitForLines(who + "card downloaded", round + 1, 20s), SizeIs(round + 1))
            << "reader " << reader << " round " << round << "\n" << station.err();
        daemon.setControl(reader, driverCard(DRIVERS[reader], false));
        ASSERT_THAT(station.waitForLines(who + "card removed", round + 1, 20s), SizeIs(round + 1));
    }

    const testfiles::ScratchDirectory work{"e2e-soak"};
    const std::filesystem::path downloads = work.path() / "downloads";
};

TEST_F(StationSoakTest, downloadsTwoHundredCardsOverThreeReadersWithoutLossOrGrowth)
{
    const auto started = secondsNow();
    // A fourth reader that the station does not watch holds the same card for single runs, made between the
    // station's lone downloads so that both meet the same load of the shared machine.
    const PrivateDaemon daemon({driverCard("ALPHA", false), driverCard("BRAVO", false), driverCard("CHARLIE", false),
                                driverCard("ALPHA")});
    const testfiles::ScratchDirectory singleRunDirectory("e2e-soak-single");
    std::vector<double> singleRuns;
    const auto singleRun = [&] {
        const auto begin = Clock::now();
        const auto result = runTool(daemon, singleRunDirectory.path(),
                                    {"-r", "Virtual Reader 3 ", "-o", singleRunDirectory.path().string()});
        singleRuns.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
        EXPECT_EQ(result.exitStatus, 0) << result.err;
    };
    const auto station =
        startStation(daemon, downloads, {"-r", "Virtual Reader 0 ", "-r", "Virtual Reader 1 ", "-r", "Virtual Reader 2 "});
    ASSERT_THAT(station->waitForLines("reader added", READERS, 20s), SizeIs(READERS)) << station->err();
    std::this_thread::sleep_for(1s); // every reader's first look at its empty slot is over
    const Usage atStart = usageOf(station->pid());

    std::vector<std::size_t> rounds(READERS, 0);
    Usage warmedUp{};
    for (std::size_t i = 0; i < ALONE; ++i) {
        const std::size_t reader = i % READERS;
        cycle(daemon, *station, reader, rounds[reader]++);
        if (HasFatalFailure())
            return;
        singleRun();
        // Each reader's thread has made its first download: its heap and the service's buffers are in place.
        if (i == READERS - 1)
            warmedUp = usageOf(station->pid());
    }
    std::vector<double> alone;
    for (const auto& line : station->waitForLines("card downloaded", ALONE, 0ms))
        alone.push_back(secondsIn(line));

    const auto overlap = [&](std::size_t cycles) {
        std::atomic<long> remaining{static_cast<long>(cycles)};
        std::vector<std::thread> drivers;
        for (std::size_t reader = 0; reader < READERS; ++reader) {
            drivers.emplace_back([&, reader] {
                while (remaining.fetch_sub(1) > 0 && !HasFatalFailure())
                    cycle(daemon, *station, reader, rounds[reader]++);
            });
        }
        for (auto& driver : drivers)
            driver.join();
    };
    const auto overlapStart = Clock::now();
    overlap(SETTLING);
    ASSERT_FALSE(HasFatalFailure());
    const Usage settled = usageOf(station->pid());
    overlap(INSERTIONS - ALONE - SETTLING);
    const double overlapSeconds = std::chrono::duration<double>(Clock::now() - overlapStart).count();
    ASSERT_FALSE(HasFatalFailure());

    const Usage atEnd = usageOf(station->pid());
    station->signal(SIGTERM);
    ASSERT_EQ(station->waitForExit(2s), 0);

    const auto downloaded = station->waitForLines("card downloaded", 0, 0ms);
    std::vector<double> overlapping;
    for (std::size_t i = ALONE; i < downloaded.size(); ++i)
        overlapping.push_back(secondsIn(downloaded[i]));
    EXPECT_THAT(downloaded, SizeIs(INSERTIONS));
    EXPECT_THAT(station->waitForLines("card (failed|left alone)|abandoned|service", 0, 0ms), IsEmpty());
    const auto files = testfiles::directoryEntries(downloads);
    ASSERT_THAT(files, SizeIs(INSERTIONS));
    for (std::size_t reader = 0; reader < READERS; ++reader) {
        const auto card = simulatedDriver(DRIVERS[reader]);
        std::size_t of = 0;
        for (const auto& file : files) {
            if (file.find("_E_" + DRIVERS[reader] + "_") == std::string::npos)
                continue;
            ++of;
            expectCompleteDownloadOf(testfiles::readBytes(downloads / file), card);
        }
        EXPECT_EQ(of, rounds[reader]) << DRIVERS[reader];
        daemon.setControl(reader, driverCard(DRIVERS[reader]));
        const auto stamp = daemon.lastDownloadTime(
            readerNameIn(station->waitForLines(readerPattern(reader), 1, 0ms).front()));
        ASSERT_TRUE(stamp);
        EXPECT_GE(*stamp, started);
    }

    EXPECT_EQ(atEnd.descriptors, atStart.descriptors);
    // The check of each download brought in OpenSSL, whose shared library alone keeps about 4 MiB resident once
    // the first download is checked (1.4 MiB at start), in a single run as much as in the station; linked
    // statically the whole station peaks at about 7.2 MiB. The bound holds for all the rest.
    EXPECT_LE(atEnd.peakKib - atEnd.cryptoKib, PEAK_MEMORY_LIMIT_KIB);
    EXPECT_LE(atEnd.residentKib, settled.residentKib + 256) << "resident memory grew";
    const double single = median(singleRuns);
    EXPECT_LE(median(alone), 1.1 * single);
    const std::string figures = "soak: " + std::to_string(downloaded.size()) + " downloads, "
        + std::to_string(station->waitForLines("card failed", 0, 0ms).size()) + " failures; descriptors "
        + std::to_string(atStart.descriptors) + " -> " + std::to_string(warmedUp.descriptors) + " -> "
        + std::to_string(atEnd.descriptors) + "; VmRSS " + std::to_string(atStart.residentKib) + " -> "
        + std::to_string(warmedUp.residentKib) + " -> " + std::to_string(settled.residentKib) + " -> "
        + std::to_string(atEnd.residentKib) + " KiB; VmHWM " + std::to_string(atStart.peakKib) + " -> "
        + std::to_string(warmedUp.peakKib) + " -> " + std::to_string(settled.peakKib) + " -> "
        + std::to_string(atEnd.peakKib)
        + " KiB (start, after each reader's first download, after the first overlapping ones, end), of which "
        + std::to_string(atEnd.cryptoKib) + " KiB shared libcrypto at the end; one-shot median "
        + std::to_string(single) + " s; station alone median " + std::to_string(median(alone))
        + " s; overlapping median " + std::to_string(median(overlapping)) + " s, "
        + std::to_string(INSERTIONS - ALONE) + " cycles in " + std::to_string(overlapSeconds) + " s ("
        + std::to_string((INSERTIONS - ALONE) / overlapSeconds) + " downloads/s)";
    RecordProperty("figures", figures);
    std::cout << figures << std::endl;
}

} // namespace
} // namespace e2e

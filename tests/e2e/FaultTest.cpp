// Faults around the card: the service stopped under a waiting download, a
// full file system, a reader whose feature list is garbage and a card that
// never stops announcing more data. None may hang the tool, lose the earlier
// download or stamp the card for a download that is not in place.

#include "Atr.h"
#include "DaemonTest.h"
#include "DownloadChecks.h"
#include "ExpectedDownload.h"
#include "Files.h"
#include "Hex.h"
#include "Recording.h"
#include "ScratchDirectory.h"
#include "SimulatedDriverCard.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <ostream>

#include <signal.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using namespace command;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t IDENTIFICATION = 0x0520;

Commands firstCommands(const Commands& commands, std::size_t count)
{
    return {commands.begin(), commands.begin() + static_cast<std::ptrdiff_t>(std::min(count, commands.size()))};
}

void expectNoUpdateReachedTheCard(const Commands& answered)
{
    for (const auto& command : answered)
        EXPECT_THAT(command, Not(StartsWith(UPDATE_BINARY))) << "the card was written to";
}

struct StopCase {
    const char* name;
    // Index of the command that is waiting for its answer when pcscd goes.
    std::function<std::size_t(const Commands&)> waitingCommand;
    int signalNumber;
    bool newFileAlreadyInPlace;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const StopCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class DaemonStoppedTest : public DaemonTest, public ::testing::WithParamInterface<StopCase> {};

// The card object lives in the daemon and goes with it, so what reached the
// card is read from the reader's log instead of from the card.
TEST_P(DaemonStoppedTest, failsNamingTheLostServiceAndKeepsThePreviousDownload)
{
    const auto recording = recordCompleteDownload();
    const auto waiting = GetParam().waitingCommand(recording.commands);
    ASSERT_LT(waiting, recording.commands.size()) << "no such command in the download";
    const testfiles::ScratchDirectory scratch("e2e-stopped");
    const auto workingDirectory = scratch.path() / "run";
    std::filesystem::create_directory(workingDirectory);
    testfiles::writeBytes(workingDirectory / "data.ddd", PREVIOUS_DOWNLOAD);
    const auto apduLog = scratch.path() / "apdu.log";
    const PrivateDaemon daemon(
        {controlText({"stall-at = " + std::to_string(waiting), "apdu-log = " + apduLog.string()})});

    auto tool = std::async(std::launch::async, [&] { return runTool(daemon, workingDirectory); });
    const bool stalled = daemon.waitForLog("virtual reader: holding command", 20s);
    daemon.stopWith(GetParam().signalNumber);
    const auto run = tool.get();

    ASSERT_TRUE(stalled) << "the download never reached command " << waiting;
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_THAT(run.err, ContainsRegex("zizu_rav::Scard(ServiceNotRunning|ServiceCommunication|ServiceStopped)?Error: "
                                       "SCardTransmit returned 0x801000(13|1d|1e) "));
    EXPECT_THAT(run.err, Not(HasSubstr("Download OK")));
    const auto entries = testfiles::directoryEntries(workingDirectory);
    const auto file = testfiles::readBytes(workingDirectory / "data.ddd");
    if (GetParam().newFileAlreadyInPlace) {
        ASSERT_THAT(entries, ElementsAre(MatchesRegex("data-[0-9]{8}-[0-9]{6}\\.ddd"), "data.ddd"));
        EXPECT_TRUE(testfiles::readBytes(workingDirectory / entries.front()) == PREVIOUS_DOWNLOAD);
        EXPECT_TRUE(file == recording.download);
        expectCompleteDownloadOf(file, simcard::SimulatedDriverCard());
    } else {
        EXPECT_THAT(entries, ElementsAre("data.ddd"));
        EXPECT_TRUE(file == PREVIOUS_DOWNLOAD);
    }
    const auto answered = commandsOf(apduLog);
    EXPECT_TRUE(answered == firstCommands(recording.commands, waiting));
    expectNoUpdateReachedTheCard(answered);
}

std::size_t inTheActivities(const Commands& commands, const std::string& prefix, std::size_t n)
{
    return nthCommand(commands, prefix, n, nthCommand(commands, SELECT_ACTIVITIES, 1));
}

INSTANTIATE_TEST_SUITE_P(
    StopPoints, DaemonStoppedTest,
    ::testing::Values(
        StopCase{"terminatedAtTheFirstCommand", [](const Commands&) -> std::size_t { return 0; }, SIGTERM, false},
        StopCase{"killedPartWayThroughTheActivityFile",
                 [](const Commands& c) { return inTheActivities(c, READ_BINARY, 3); }, SIGKILL, false},
        StopCase{"terminatedAtTheActivitySignature",
                 [](const Commands& c) { return inTheActivities(c, COMPUTE_SIGNATURE, 1); }, SIGTERM, false},
        StopCase{"terminatedAtTheTimeUpdate", [](const Commands& c) { return firstCommandOfTheTimeUpdate(c); },
                 SIGTERM, true},
        StopCase{"killedAtTheCardsUpdate", [](const Commands& c) { return nthCommand(c, UPDATE_BINARY, 1); }, SIGKILL,
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

using FullFileSystemTest = DaemonTest;

// Root could fill any disk, so the working directory becomes a 16 KiB tmpfs
// in a mount namespace of the tool's own, holding the earlier download and a
// filler that leaves one page free. The namespace goes with the shell, which
// therefore copies what the tool left to a directory the test can see.
TEST_F(FullFileSystemTest, failsWithoutTouchingThePreviousDownloadOrTheCard)
{
    const testfiles::ScratchDirectory scratch("e2e-full");
    const auto workingDirectory = scratch.path() / "run";
    const auto leftBehind = scratch.path() / "left-behind";
    const auto previous = scratch.path() / "previous.ddd";
    std::filesystem::create_directory(workingDirectory);
    std::filesystem::create_directory(leftBehind);
    testfiles::writeBytes(previous, PREVIOUS_DOWNLOAD);
    const auto apduLog = scratch.path() / "apdu.log";
    const PrivateDaemon daemon({controlText({"apdu-log = " + apduLog.string()})});

    const auto run = daemon.runClient(
        {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
         R"(mount -t tmpfs -o size=16k tmpfs "$PWD" && cd "$PWD" && cp "$1" data.ddd &&
            head -c 8192 /dev/zero >filler || exit 125
            "$0"; status=$?
            cp -a . "$2" || exit 125
            exit $status)",
         paths::TOOL.string(), previous.string(), leftBehind.string()},
        workingDirectory);

    EXPECT_EQ(run.exitStatus, 2) << run.err;
    EXPECT_THAT(run.err, HasSubstr("std::system_error: replaceFile(): Cannot write ./data.ddd: "
                                   "cannot write the temporary file: No space left on device"));
    EXPECT_THAT(run.err, Not(HasSubstr("Download OK")));
    EXPECT_THAT(testfiles::directoryEntries(leftBehind), ElementsAre("data.ddd", "filler"));
    EXPECT_EQ(testfiles::readBytes(leftBehind / "data.ddd"), PREVIOUS_DOWNLOAD);
    const auto answered = commandsOf(apduLog);
    EXPECT_EQ(firstCommandOfTheTimeUpdate(answered), answered.size()) << "the time update began";
    expectNoUpdateReachedTheCard(answered);
    EXPECT_EQ(daemon.lastDownloadTime(), lastDownloadTimeOf(simcard::SimulatedDriverCard()));
}

using GarbageFeatureListTest = DaemonTest;

// The feature list is optional and the download needs none of its features.
TEST_F(GarbageFeatureListTest, downloadsAsWithoutTheList)
{
    const testfiles::ScratchDirectory workingDirectory("e2e-garbage-features");
    const PrivateDaemon daemon({controlText({"features = garbage", "pinpad = direct"})});
    const simcard::SimulatedDriverCard card;

    const auto started = secondsNow();
    const auto startedSteady = Clock::now();
    const auto run = runTool(daemon, workingDirectory.path());
    const auto took = Clock::now() - startedSteady;
    const auto ended = secondsNow();

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_LT(took, 10s);
    EXPECT_EQ(run.out, expectedStandardOutput(vreader::atrFor(vreader::Protocol::T1)));
    EXPECT_EQ(run.err, expectedStandardError(card));
    ASSERT_THAT(testfiles::directoryEntries(workingDirectory.path()), ElementsAre("data.ddd"));
    expectCompleteDownloadOf(testfiles::readBytes(workingDirectory.path() / "data.ddd"), card);
    const auto stamp = daemon.lastDownloadTime();
    ASSERT_TRUE(stamp.has_value());
    EXPECT_GE(*stamp, started);
    EXPECT_LE(*stamp, ended);
}

using EndlessResponseTest = DaemonTest;

// Every answer from reading the driver's identification on is 61 00, GET
// RESPONSE included: the tool must give up after its bound of exchanges.
TEST_F(EndlessResponseTest, givesUpAfterTheBoundAndWritesNothing)
{
    const testfiles::ScratchDirectory scratch("e2e-endless");
    const auto workingDirectory = scratch.path() / "run";
    std::filesystem::create_directory(workingDirectory);
    const auto apduLog = scratch.path() / "apdu.log";
    const auto identificationLength = simcard::SimulatedDriverCard().fileContent(IDENTIFICATION).size();
    const auto readIdentification =
        READ_BINARY + "0000" + testhex::toHex({static_cast<std::uint8_t>(identificationLength)});
    const PrivateDaemon daemon({controlText({"force-answer = " + readIdentification + " 6100",
                                             "force-answer = 00c0 6100", "apdu-log = " + apduLog.string()})});

    const auto started = Clock::now();
    const auto run = runTool(daemon, workingDirectory);
    const auto took = Clock::now() - started;

    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_THAT(run.err, HasSubstr("zizu_rav::Error: GET RESPONSE: still more data after 256 exchanges"));
    EXPECT_LT(took, 30s);
    EXPECT_THAT(testfiles::directoryEntries(workingDirectory), IsEmpty());
    const auto answered = commandsOf(apduLog);
    const auto firstGetResponse = nthCommand(answered, readIdentification, 1) + 1;
    ASSERT_LE(firstGetResponse, answered.size()) << "the identification was never read";
    EXPECT_EQ(answered.size() - firstGetResponse, 256u);
    EXPECT_TRUE(std::all_of(answered.begin() + static_cast<std::ptrdiff_t>(firstGetResponse), answered.end(),
                            [](const auto& command) { return command == "00c0000000"; }))
        << "only GET RESPONSE follows the read";
    expectNoUpdateReachedTheCard(answered);
    EXPECT_EQ(daemon.lastDownloadTime(), lastDownloadTimeOf(simcard::SimulatedDriverCard()));
}

} // namespace
} // namespace e2e

// SIGTERM to the real tool in the middle of a download through the private pcscd: the run must end with 143 and
// leave the directory and the card as they were.

#include "CardIdentity.h"
#include "DaemonTest.h"
#include "Files.h"
#include "Recording.h"
#include "ScratchDirectory.h"

#include <gmock/gmock.h>

#include <chrono>
#include <future>

#include <signal.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using StopSignalTest = DaemonTest;

// The card holds command 60 of the 160 of a first-generation download until its control file changes; the tool
// gets SIGTERM while it waits, and must stop at its next check once the card has answered.
TEST_F(StopSignalTest, terminatedMidDownloadExitsWith143AndLeavesTheDirectoryAndTheCardAsTheyWere)
{
    const testfiles::ScratchDirectory scratch("e2e-stop-signal");
    const auto workingDirectory = scratch.path() / "run";
    std::filesystem::create_directory(workingDirectory);
    testfiles::writeBytes(workingDirectory / "data.ddd", PREVIOUS_DOWNLOAD);
    const auto apduLog = scratch.path() / "apdu.log";
    const PrivateDaemon daemon({controlText({"stall-at = 60", "apdu-log = " + apduLog.string()})});

    std::promise<pid_t> toolPid;
    auto tool = std::async(std::launch::async, [&] {
        return runProcess({{paths::TOOL.string()}, workingDirectory, daemon.clientEnvironment(), 60s,
                           [&toolPid](pid_t pid) { toolPid.set_value(pid); }});
    });
    const pid_t pid = toolPid.get_future().get();
    const bool stalled = daemon.waitForLog("virtual reader: holding command 60", 20s);
    ::kill(pid, SIGTERM); // our child, not reaped before runProcess returns
    daemon.setControl(0, controlText({"apdu-log = " + apduLog.string()}));
    const auto run = tool.get();

    ASSERT_TRUE(stalled) << "the download never reached command 60";
    EXPECT_EQ(run.exitStatus, 143);
    EXPECT_THAT(run.err, HasSubstr("Download abandoned, stopped by SIGTERM; the card is not stamped\n"));
    EXPECT_THAT(testfiles::directoryEntries(workingDirectory), ElementsAre("data.ddd"));
    EXPECT_TRUE(testfiles::readBytes(workingDirectory / "data.ddd") == PREVIOUS_DOWNLOAD);
    for (const auto& command : commandsOf(apduLog))
        EXPECT_THAT(command, Not(StartsWith(command::UPDATE_BINARY))) << "the card was written to";
    EXPECT_EQ(daemon.lastDownloadTime(), simcard::identity::LAST_CARD_DOWNLOAD);
}

} // namespace
} // namespace e2e

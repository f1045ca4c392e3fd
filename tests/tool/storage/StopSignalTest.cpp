// SIGINT and SIGTERM during a one-shot run: raised from inside the card's answers through the PC/SC double, the run
// must end at its next check with the card unstamped and every file as it was.

#include <csignal>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run/CardRun.h"
#include "Files.h"
#include "PcscDouble.h"
#include "ScratchDirectory.h"
#include "storage/StopSignals.h"
#include "ToolRun.h"
#include "support/CardInReader.h"
#include "support/DownloadCheck.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testsupport::CardInReader;
using testfiles::readBytes;
using testfiles::ScratchDirectory;
using testfiles::writeBytes;

// The earlier file every interrupted run must leave unchanged in content and name.
const std::vector<std::uint8_t> EARLIER_DOWNLOAD{'e', 'a', 'r', 'l', 'i', 'e', 'r'};

// The card answers as before, but first raises the signal when command `index` (from 0) reaches it.
void raiseAtCommand(int signalNumber, std::size_t index)
{
    // The script's card is a function from command bytes to answer bytes. It is replaced by a
    // wrapper around the current one.
    auto& card = pcsc_double::script().card;
    // The previous answering function is copied into the capture so the wrapper calls it rather
    // than itself. `seen` lives in the mutable lambda and counts the commands answered so far.
    card = [answer = card, signalNumber, index, seen = std::size_t{0}](const pcsc_double::Bytes& command) mutable {
        // The post-increment compares before counting, so index 0 raises on the very first
        // command. Only one command matches, so the signal is raised once.
        if (seen++ == index) {
            std::raise(signalNumber);
        }
        return answer(command);
    };
}

// `exitStatus` is 128 plus the signal number, the usual shell convention: 130 for SIGINT (2), 143
// for SIGTERM (15). `message` is the text expected after "Download abandoned, ".
struct SignalCase {
    std::string name;
    simcard::Profile profile;
    int signalNumber;
    std::size_t atCommand;
    int exitStatus;
    std::string message;
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.name;
}

class SignalDuringDownload : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalDuringDownload, AbandonsItWithTheEarlierFileAndTheCardAsTheyWere)
{
    const ScratchDirectory scratch("driver-card-tool", ScratchDirectory::Working::INSIDE);
    writeBytes("data.ddd", EARLIER_DOWNLOAD);
    simcard::Options options;
    options.profile = GetParam().profile;
    CardInReader reader(options);
    // A first-generation run has 158 commands, numbered 0 to 157, and 154 to 157 are the stamp. So
    // index 153 is the last command before the file is written.
    raiseAtCommand(GetParam().signalNumber, GetParam().atCommand);

    // Runs in this process, so the raised signal reaches whatever handlers the tool installs here.
    const auto outcome = testsupport::runTool();

    EXPECT_EQ(outcome.status, GetParam().exitStatus);
    EXPECT_THAT(outcome.err, HasSubstr("Download abandoned, " + GetParam().message + "; the card is not stamped\n"));
    EXPECT_THAT(outcome.err, Not(HasSubstr("Download OK")));
    // No UPDATE BINARY command means the stamp never started.
    EXPECT_EQ(outcome.updateBinaryCommands, 0u);
    EXPECT_THAT(scratch.entries(), ElementsAre("data.ddd"));
    EXPECT_EQ(readBytes("data.ddd"), EARLIER_DOWNLOAD);
}

// A first-generation run is 158 commands, the last 4 of them the stamp; a second-generation one 606.
INSTANTIATE_TEST_SUITE_P(
    Signals, SignalDuringDownload,
    testing::Values(SignalCase{"InterruptAtTheFirstCommand", simcard::Profile::G1, SIGINT, 0, 130, "stopped by SIGINT"},
                    SignalCase{"TerminateMidway", simcard::Profile::G1, SIGTERM, 60, 143, "stopped by SIGTERM"},
                    SignalCase{"TerminateAtTheLastCommandBeforeTheFile", simcard::Profile::G1, SIGTERM, 153, 143,
                               "stopped by SIGTERM"},
                    SignalCase{"InterruptInTheSecondApplication", simcard::Profile::G2_V2, SIGINT, 400, 130,
                               "stopped by SIGINT"}),
    [](const testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

// Raises SIGTERM only once the download file is in place, so the stop lands between storing and
// stamping.
class StopOnceStored : public CardRunObserver {
public:
    void stored(const StoredDownload&) override { std::raise(SIGTERM); }
};

TEST(SignalAfterTheFileIsInPlace, LeavesTheFileAndTheCardUnstamped)
{
    const ScratchDirectory scratch("driver-card-tool", ScratchDirectory::Working::INSIDE);
    CardInReader reader;
    // Kept alive across runCard so the SIGTERM is caught and turned into StopRequested rather than
    // ending the test process.
    const StopSignals stopSignals;
    StopOnceStored observer;

    EXPECT_THROW(runCard(reader.connect(), std::nullopt, RootSources{{TOOL_TEST_ROOTS_DIR}, false}, observer),
                 StopRequested);

    EXPECT_THAT(scratch.entries(), ElementsAre("data.ddd"));
    // The file left behind is a complete, valid download, even though the run was stopped
    // afterwards.
    testsupport::expectDownloadOf(readBytes("data.ddd"), reader.card(), testsupport::completeDownload(true));
    EXPECT_EQ(testsupport::commandsStartingWith(testsupport::UPDATE_BINARY_HEADER), 0u);
}

TEST(StopSignals, PutTheEarlierHandlersBackAndForgetTheStop)
{
    // Ignoring SIGTERM first gives a known earlier handler to look for afterwards, and keeps the
    // raise from ending the process.
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before{};
    ::sigaction(SIGTERM, &ignore, &before);
    {
        const StopSignals stopSignals;
        std::raise(SIGTERM);
        // Inside the scope the raise is recorded, not ignored, so StopSignals has taken over
        // SIGTERM.
        EXPECT_EQ(stopSignal(), SIGTERM);
    }
    EXPECT_FALSE(stopRequested());
    struct sigaction after{};
    ::sigaction(SIGTERM, &before, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}

} // namespace

// The card pulled out at every command of a complete download of a version 2
// second-generation card, from the first to the final time update: each run
// fails naming the PC/SC result, leaves no temporary file, keeps the previous
// download (or, once it was replaced, the new complete one) and stamps an
// application only where the pull came after that application's update.
//
// Putting a pulled card back takes two of pcscd's 400 ms presence polls, so
// several daemons take turns: each pulls its card while the others wait for
// pcscd to see theirs go and come back.

#include "DaemonTest.h"
#include "DownloadChecks.h"
#include "ExpectedDownload.h"
#include "Files.h"
#include "Recording.h"
#include "ScratchDirectory.h"
#include "SimulatedDriverCard.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

constexpr std::size_t LANES = 8;

simcard::Options version2Card()
{
    simcard::Options options;
    options.profile = simcard::Profile::G2_V2;
    return options;
}

const std::string VERSION_2_CARD = "profile = g2v2\n";

struct PulledRun {
    std::size_t index;
    ProcessResult run;
    std::vector<std::string> entries;
    std::vector<std::uint8_t> file;
    std::vector<std::uint8_t> keptFile; // the other file beside data.ddd, if any
    Commands answered;
    std::optional<std::uint32_t> stamp;
    std::optional<std::uint32_t> g2Stamp;
};

// A private daemon whose card is pulled at one command index after another,
// each time in a fresh working directory holding an earlier download.
class PullLane {
public:
    explicit PullLane(std::size_t number)
        : scratch("e2e-pull-lane-" + std::to_string(number)),
          daemon({VERSION_2_CARD})
    {
    }

    PulledRun runPulledAt(std::size_t index) const
    {
        const auto workingDirectory = scratch.path() / ("run-" + std::to_string(index));
        const auto apduLog = scratch.path() / ("apdu-" + std::to_string(index) + ".log");
        std::filesystem::create_directory(workingDirectory);
        testfiles::writeBytes(workingDirectory / "data.ddd", PREVIOUS_DOWNLOAD);
        daemon.setControl(0, VERSION_2_CARD + controlText({"remove-at = " + std::to_string(index),
                                                           "apdu-log = " + apduLog.string()}));
        auto run = daemon.runClient(paths::toolWithTestRoots(), workingDirectory);
        auto entries = testfiles::directoryEntries(workingDirectory);
        auto file = std::find(entries.begin(), entries.end(), "data.ddd") == entries.end()
                        ? std::vector<std::uint8_t>{}
                        : testfiles::readBytes(workingDirectory / "data.ddd");
        const auto kept = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e != "data.ddd"; });
        auto keptFile = kept == entries.end() ? std::vector<std::uint8_t>{} : testfiles::readBytes(workingDirectory / *kept);
        return {index, std::move(run), std::move(entries), std::move(file), std::move(keptFile), commandsOf(apduLog),
                std::nullopt, std::nullopt};
    }

    void reinsertCard() const { daemon.reinsertCard(0, VERSION_2_CARD); }
    std::optional<std::uint32_t> stamp() const { return daemon.lastDownloadTime(); }
    std::optional<std::uint32_t> g2Stamp() const { return daemon.lastG2DownloadTime(); }

private:
    testfiles::ScratchDirectory scratch;
    PrivateDaemon daemon;
};

// An update carries the time of its run; the rest of every command is the same in each run.
Commands withoutUpdateData(Commands commands)
{
    constexpr std::size_t UPDATE_HEADER_DIGITS = 10;
    for (auto& command : commands) {
        if (command.starts_with(command::UPDATE_BINARY))
            command.resize(std::min(command.size(), UPDATE_HEADER_DIGITS));
    }
    return commands;
}

std::string describe(const PulledRun& pulled, const Commands& recorded)
{
    return "card pulled as command " + std::to_string(pulled.index) + " (" + recorded.at(pulled.index) + ") arrived";
}

// Where the run's effects begin: the file in place, then each application's stamp.
struct Milestones {
    std::size_t fileInPlaceFrom;
    std::size_t stampedFrom;
    std::size_t g2StampedFrom;
};

void expectStamp(std::optional<std::uint32_t> stamp, std::uint32_t original, bool stamped, const char* application)
{
    if (stamped)
        EXPECT_NE(stamp, original) << "the stamp of the " << application << " application was lost";
    else
        EXPECT_EQ(stamp, original) << "the " << application << " application was stamped";
}

void expectFailedWithoutHarm(const PulledRun& pulled, const Recording& recording, const Milestones& milestones)
{
    SCOPED_TRACE(describe(pulled, recording.commands));
    const simcard::SimulatedDriverCard freshCard(version2Card());
    EXPECT_EQ(pulled.run.exitStatus, 2);
    EXPECT_THAT(pulled.run.err, HasSubstr("zizu_rav::ScardNoCardError: SCardTransmit returned 0x8010000c"));
    EXPECT_THAT(pulled.run.err, Not(HasSubstr("Download OK")));
    const Commands sentBefore(recording.commands.begin(),
                              recording.commands.begin() + static_cast<std::ptrdiff_t>(pulled.index));
    EXPECT_TRUE(withoutUpdateData(pulled.answered) == withoutUpdateData(sentBefore))
        << "the card did not answer the download's first commands";
    if (pulled.index < milestones.fileInPlaceFrom) {
        EXPECT_THAT(pulled.entries, ElementsAre("data.ddd")) << "a temporary file was left behind";
        EXPECT_TRUE(pulled.file == PREVIOUS_DOWNLOAD) << "the earlier download was not kept";
    } else {
        EXPECT_THAT(pulled.entries, ElementsAre(MatchesRegex("data-[0-9]{8}-[0-9]{6}\\.ddd"), "data.ddd"))
            << "a temporary file was left behind";
        EXPECT_TRUE(pulled.keptFile == PREVIOUS_DOWNLOAD) << "the earlier download was not kept beside the new one";
        // The card's signatures differ from run to run; the content and their validity do not.
        expectCompleteDownloadOf(pulled.file, freshCard, version2Card());
    }
    expectStamp(pulled.stamp, lastDownloadTimeOf(freshCard), pulled.index >= milestones.stampedFrom, "first");
    expectStamp(pulled.g2Stamp, lastG2DownloadTimeOf(freshCard), pulled.index >= milestones.g2StampedFrom, "second");
}

using CardPulledEverywhereTest = DaemonTest;

TEST_F(CardPulledEverywhereTest, failsAtEveryCommandWithoutLosingADownloadOrStampingTooEarly)
{
    const auto recording = recordCompleteDownload(VERSION_2_CARD);
    const auto& commands = recording.commands;
    const Milestones milestones{firstCommandOfTheTimeUpdate(commands),
                                nthCommand(commands, command::UPDATE_BINARY, 1) + 1,
                                nthCommand(commands, command::UPDATE_BINARY, 2) + 1};
    // The run ends with the time update: each application, its 05 0E and the update.
    ASSERT_EQ(milestones.fileInPlaceFrom + 6, commands.size());
    ASSERT_EQ(milestones.stampedFrom, milestones.fileInPlaceFrom + 3);
    ASSERT_EQ(commands.at(milestones.stampedFrom), command::SELECT_TACHOGRAPH_G2);
    ASSERT_EQ(milestones.g2StampedFrom, commands.size());
    std::vector<std::unique_ptr<PullLane>> lanes;
    for (std::size_t lane = 0; lane < LANES; ++lane)
        lanes.push_back(std::make_unique<PullLane>(lane));

    for (std::size_t first = 0; first < commands.size(); first += LANES) {
        std::vector<PulledRun> round;
        for (std::size_t lane = 0; lane < LANES && first + lane < commands.size(); ++lane)
            round.push_back(lanes[lane]->runPulledAt(first + lane));
        for (std::size_t lane = 0; lane < round.size(); ++lane)
            lanes[lane]->reinsertCard();
        for (std::size_t lane = 0; lane < round.size(); ++lane) {
            round[lane].stamp = lanes[lane]->stamp();
            round[lane].g2Stamp = lanes[lane]->g2Stamp();
            expectFailedWithoutHarm(round[lane], recording, milestones);
        }
    }
}

} // namespace
} // namespace e2e

// Complete downloads, and the runs that must leave everything as it was,
// through the real service and a virtual reader holding a simulated card.

#include "Atr.h"
#include "DaemonTest.h"
#include "DownloadChecks.h"
#include "ExpectedDownload.h"
#include "FileHelpers.h"
#include "ScratchDirectory.h"
#include "SimulatedDriverCard.h"

#include <gmock/gmock.h>

#include <ostream>

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

struct CardProfile {
    const char* name;
    simcard::Selection selection;
    vreader::Protocol protocol;
    bool chaining;
    bool previousFile;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CardProfile& testCase, std::ostream* out)
{
    *out << testCase.name;
}

std::string controlOf(const CardProfile& profile)
{
    return controlText({std::string("selection = ") +
                            (profile.selection == simcard::Selection::LENIENT ? "lenient" : "compliant"),
                        std::string("protocol = ") + (profile.protocol == vreader::Protocol::T0 ? "T0" : "T1"),
                        std::string("chaining = ") + (profile.chaining ? "on" : "off")});
}

simcard::Options optionsOf(const CardProfile& profile)
{
    simcard::Options options;
    options.selection = profile.selection;
    options.getResponseChaining = profile.chaining;
    return options;
}

class CompleteDownloadTest : public DaemonTest, public ::testing::WithParamInterface<CardProfile> {};

TEST_P(CompleteDownloadTest, writesTheWholeCardAndStampsIt)
{
    const auto& profile = GetParam();
    const ScratchDirectory workingDirectory("e2e-download");
    if (profile.previousFile)
        writeBytes(workingDirectory.path() / "data.ddd", PREVIOUS_DOWNLOAD);
    const PrivateDaemon daemon({controlOf(profile)});
    const simcard::SimulatedDriverCard card(optionsOf(profile));

    const auto started = secondsNow();
    const auto run = runTool(daemon, workingDirectory.path());
    const auto ended = secondsNow();

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, expectedStandardOutput(vreader::atrFor(profile.protocol)));
    const auto entries = directoryEntries(workingDirectory.path());
    if (profile.previousFile) {
        ASSERT_THAT(entries, ElementsAre(::testing::MatchesRegex("data-[0-9]{8}-[0-9]{6}\\.ddd"), "data.ddd"));
        EXPECT_EQ(readBytes(workingDirectory.path() / entries.front()), PREVIOUS_DOWNLOAD);
        EXPECT_EQ(run.err, expectedStandardError(card, "Earlier download kept as ./" + entries.front() + "\n"));
    } else {
        ASSERT_THAT(entries, ElementsAre("data.ddd"));
        EXPECT_EQ(run.err, expectedStandardError(card));
    }
    expectCompleteDownloadOf(readBytes(workingDirectory.path() / "data.ddd"), card, true);
    const auto stamp = daemon.lastDownloadTime();
    ASSERT_TRUE(stamp.has_value());
    EXPECT_GE(*stamp, started);
    EXPECT_LE(*stamp, ended);
}

INSTANTIATE_TEST_SUITE_P(
    CardProfiles, CompleteDownloadTest,
    ::testing::Values(
        CardProfile{"compliantT1KeepingAnEarlierFile", simcard::Selection::COMPLIANT, vreader::Protocol::T1, false, true},
        CardProfile{"compliantT0", simcard::Selection::COMPLIANT, vreader::Protocol::T0, false, false},
        CardProfile{"lenientT0WithGetResponse", simcard::Selection::LENIENT, vreader::Protocol::T0, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct NoCardCase {
    const char* name;
    bool previousFile;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const NoCardCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class NoCardTest : public DaemonTest, public ::testing::WithParamInterface<NoCardCase> {};

TEST_P(NoCardTest, failsToConnectAndLeavesTheDirectoryAsItWas)
{
    const ScratchDirectory workingDirectory("e2e-no-card");
    if (GetParam().previousFile)
        writeBytes(workingDirectory.path() / "data.ddd", PREVIOUS_DOWNLOAD);
    const PrivateDaemon daemon({controlText({"card = absent"})});

    const auto run = runTool(daemon, workingDirectory.path());

    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_THAT(run.err, HasSubstr("zizu_rav::ScardNoCardError"));
    EXPECT_THAT(run.err, HasSubstr("SCardConnect"));
    EXPECT_EQ(run.out, "");
    if (GetParam().previousFile) {
        EXPECT_THAT(directoryEntries(workingDirectory.path()), ElementsAre("data.ddd"));
        EXPECT_EQ(readBytes(workingDirectory.path() / "data.ddd"), PREVIOUS_DOWNLOAD);
    } else {
        EXPECT_THAT(directoryEntries(workingDirectory.path()), IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Directories, NoCardTest,
                         ::testing::Values(NoCardCase{"empty", false}, NoCardCase{"withEarlierDownload", true}),
                         [](const auto& info) { return std::string(info.param.name); });

using UnwritableDirectoryTest = DaemonTest;

// Root writes anywhere, so the directory is made read-only by a read-only
// bind mount in a mount namespace of the tool's own.
TEST_F(UnwritableDirectoryTest, failsWithoutStampingTheCard)
{
    const ScratchDirectory scratch("e2e-read-only");
    const auto workingDirectory = scratch.path() / "run";
    std::filesystem::create_directory(workingDirectory);
    writeBytes(workingDirectory / "data.ddd", PREVIOUS_DOWNLOAD);
    const auto apduLog = scratch.path() / "apdu.log";
    const PrivateDaemon daemon({controlText({"apdu-log = " + apduLog.string()})});
    const auto stampBefore = lastDownloadTimeOf(simcard::SimulatedDriverCard());

    const auto run = daemon.runClient({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                       R"(mount --bind -o ro "$PWD" "$PWD" && cd "$PWD" && exec "$0")",
                                       paths::TOOL.string()},
                                      workingDirectory);

    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_THAT(run.err, HasSubstr("data.ddd"));
    EXPECT_THAT(run.err, HasSubstr("Read-only file system"));
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("Download OK")));
    EXPECT_THAT(directoryEntries(workingDirectory), ElementsAre("data.ddd"));
    EXPECT_EQ(readBytes(workingDirectory / "data.ddd"), PREVIOUS_DOWNLOAD);
    for (const auto& line : linesOf(apduLog))
        EXPECT_NE(line.substr(0, 4), "00d6") << "UPDATE BINARY reached the card: " << line;
    EXPECT_EQ(daemon.lastDownloadTime(), stampBefore);
}

} // namespace
} // namespace e2e

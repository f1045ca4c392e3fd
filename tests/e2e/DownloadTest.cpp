// Complete downloads, and the runs that must leave everything as it was,
// through the real service and a virtual reader holding a simulated card.

#include "Atr.h"
#include "DaemonTest.h"
#include "DownloadChecks.h"
#include "ExpectedDownload.h"
#include "Files.h"
#include "ScratchDirectory.h"
#include "SimulatedDriverCard.h"

#include <gmock/gmock.h>

#include <map>
#include <ostream>
#include <string>

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// One download scenario: the card's options, the reader protocol, and whether a data.ddd from an
// earlier run is placed in the directory first.
struct CardProfile {
    const char* name;
    simcard::Options card;
    vreader::Protocol protocol;
    bool previousFile;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CardProfile& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// Spelled as in control lines. The at() call throws for a value missing from the map, so a new
// enumerator needs an entry here and in the two maps below.
std::string profileName(simcard::Profile profile)
{
    static const std::map<simcard::Profile, std::string> names{
        {simcard::Profile::G1, "g1"}, {simcard::Profile::G2_V1, "g2v1"}, {simcard::Profile::G2_V2, "g2v2"}};
    return names.at(profile);
}

std::string curveName(simcard::Curve curve)
{
    static const std::map<simcard::Curve, std::string> names{{simcard::Curve::NIST_P256, "nist-p256"},
                                                             {simcard::Curve::BRAINPOOL_P256, "brainpool-p256"},
                                                             {simcard::Curve::BRAINPOOL_P384, "brainpool-p384"},
                                                             {simcard::Curve::BRAINPOOL_P512, "brainpool-p512"}};
    return names.at(curve);
}

std::string linkName(simcard::LinkCertificate link)
{
    static const std::map<simcard::LinkCertificate, std::string> names{
        {simcard::LinkCertificate::ABSENT, "absent"},
        {simcard::LinkCertificate::UNWRITTEN, "unwritten"},
        {simcard::LinkCertificate::PRESENT, "present"}};
    return names.at(link);
}

// Writes one control line per option. Selection, protocol and chaining are two-valued here:
// anything but LENIENT is written as compliant, and anything but T0 as T1.
std::string controlOf(const CardProfile& profile)
{
    const auto& card = profile.card;
    return controlText({"profile = " + profileName(card.profile), "curve = " + curveName(card.curve),
                        "link-certificate = " + linkName(card.link),
                        std::string("selection = ") +
                            (card.selection == simcard::Selection::LENIENT ? "lenient" : "compliant"),
                        std::string("protocol = ") + (profile.protocol == vreader::Protocol::T0 ? "T0" : "T1"),
                        std::string("chaining = ") + (card.getResponseChaining ? "on" : "off")});
}

// With only a profile given, this yields a compliant NIST P-256 card with no link certificate and
// no GET RESPONSE chaining.
simcard::Options cardOf(simcard::Profile profile, simcard::Curve curve = simcard::Curve::NIST_P256,
                        simcard::LinkCertificate link = simcard::LinkCertificate::ABSENT, bool chaining = false,
                        simcard::Selection selection = simcard::Selection::COMPLIANT)
{
    simcard::Options options;
    options.profile = profile;
    options.curve = curve;
    options.link = link;
    options.getResponseChaining = chaining;
    options.selection = selection;
    return options;
}

class CompleteDownloadTest : public DaemonTest, public ::testing::WithParamInterface<CardProfile> {};

TEST_P(CompleteDownloadTest, writesTheWholeCardAndStampsBothApplications)
{
    const auto& profile = GetParam();
    const testfiles::ScratchDirectory workingDirectory("e2e-download");
    // Written before the run, so the tool finds an existing data.ddd and must keep it under
    // another name.
    if (profile.previousFile)
        testfiles::writeBytes(workingDirectory.path() / "data.ddd", PREVIOUS_DOWNLOAD);
    const PrivateDaemon daemon({controlOf(profile)});
    // Built from the same options as the daemon's card; its files are the expected contents of
    // both stderr and the download file.
    const simcard::SimulatedDriverCard card(profile.card);

    // The two whole-second readings bracket the run, so the card's stamp must fall between them,
    // inclusive at both ends.
    const auto started = secondsNow();
    const auto run = runTool(daemon, workingDirectory.path());
    const auto ended = secondsNow();

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, expectedStandardOutput(vreader::atrFor(profile.protocol), profile.card));
    const auto entries = testfiles::directoryEntries(workingDirectory.path());
    if (profile.previousFile) {
        // The earlier file survives under a name matching the regex with its bytes intact, the new
        // download takes data.ddd, and stderr reports the kept name before "Success".
        ASSERT_THAT(entries, ElementsAre(::testing::MatchesRegex("data-[0-9]{8}-[0-9]{6}\\.ddd"), "data.ddd"));
        EXPECT_EQ(testfiles::readBytes(workingDirectory.path() / entries.front()), PREVIOUS_DOWNLOAD);
        EXPECT_EQ(run.err,
                  expectedStandardError(card, profile.card, "Earlier download kept as ./" + entries.front() + "\n"));
    } else {
        ASSERT_THAT(entries, ElementsAre("data.ddd"));
        EXPECT_EQ(run.err, expectedStandardError(card, profile.card));
    }
    expectCompleteDownloadOf(testfiles::readBytes(workingDirectory.path() / "data.ddd"), card, profile.card);
    const auto stamp = daemon.lastDownloadTime();
    ASSERT_TRUE(stamp.has_value());
    EXPECT_GE(*stamp, started);
    EXPECT_LE(*stamp, ended);
    // A second-generation card must carry the same stamp in both applications.
    if (profile.card.profile != simcard::Profile::G1) {
        EXPECT_EQ(daemon.lastG2DownloadTime(), stamp);
    }
}

// The cases cover T0 and T1, lenient selection with GET RESPONSE chaining, every curve, and each
// link-certificate state; two of them keep an earlier file.
INSTANTIATE_TEST_SUITE_P(
    CardProfiles, CompleteDownloadTest,
    ::testing::Values(
        CardProfile{"compliantT1KeepingAnEarlierFile", cardOf(simcard::Profile::G1), vreader::Protocol::T1, true},
        CardProfile{"compliantT0", cardOf(simcard::Profile::G1), vreader::Protocol::T0, false},
        CardProfile{"lenientT0WithGetResponse",
                    cardOf(simcard::Profile::G1, simcard::Curve::NIST_P256, simcard::LinkCertificate::ABSENT, true,
                           simcard::Selection::LENIENT),
                    vreader::Protocol::T0, false},
        CardProfile{"g2v1NistP256", cardOf(simcard::Profile::G2_V1), vreader::Protocol::T1, false},
        CardProfile{"g2v2NistP256KeepingAnEarlierFile", cardOf(simcard::Profile::G2_V2), vreader::Protocol::T1, true},
        CardProfile{"g2v2BrainpoolP256", cardOf(simcard::Profile::G2_V2, simcard::Curve::BRAINPOOL_P256),
                    vreader::Protocol::T1, false},
        CardProfile{"g2v2BrainpoolP384T0WithGetResponse",
                    cardOf(simcard::Profile::G2_V2, simcard::Curve::BRAINPOOL_P384, simcard::LinkCertificate::ABSENT,
                           true),
                    vreader::Protocol::T0, false},
        CardProfile{"g2v1BrainpoolP512WithLinkCertificate",
                    cardOf(simcard::Profile::G2_V1, simcard::Curve::BRAINPOOL_P512, simcard::LinkCertificate::PRESENT),
                    vreader::Protocol::T1, false},
        CardProfile{"g2v2WithUnwrittenLinkCertificate",
                    cardOf(simcard::Profile::G2_V2, simcard::Curve::NIST_P256, simcard::LinkCertificate::UNWRITTEN),
                    vreader::Protocol::T1, false}),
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

// With no card in the reader, the run must exit with status 2, name both the no-card error and the
// SCardConnect call on stderr, print nothing on stdout, and leave the directory exactly as it
// found it.
TEST_P(NoCardTest, failsToConnectAndLeavesTheDirectoryAsItWas)
{
    const testfiles::ScratchDirectory workingDirectory("e2e-no-card");
    if (GetParam().previousFile)
        testfiles::writeBytes(workingDirectory.path() / "data.ddd", PREVIOUS_DOWNLOAD);
    const PrivateDaemon daemon({controlText({"card = absent"})});

    const auto run = runTool(daemon, workingDirectory.path());

    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_THAT(run.err, HasSubstr("zizu_rav::ScardNoCardError"));
    EXPECT_THAT(run.err, HasSubstr("SCardConnect"));
    EXPECT_EQ(run.out, "");
    if (GetParam().previousFile) {
        EXPECT_THAT(testfiles::directoryEntries(workingDirectory.path()), ElementsAre("data.ddd"));
        EXPECT_EQ(testfiles::readBytes(workingDirectory.path() / "data.ddd"), PREVIOUS_DOWNLOAD);
    } else {
        EXPECT_THAT(testfiles::directoryEntries(workingDirectory.path()), IsEmpty());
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
    const testfiles::ScratchDirectory scratch("e2e-read-only");
    // The tool runs in a subdirectory, so only that directory becomes read-only, while apdu.log in
    // the scratch directory stays writable.
    const auto workingDirectory = scratch.path() / "run";
    std::filesystem::create_directory(workingDirectory);
    testfiles::writeBytes(workingDirectory / "data.ddd", PREVIOUS_DOWNLOAD);
    const auto apduLog = scratch.path() / "apdu.log";
    const PrivateDaemon daemon({controlText({"apdu-log = " + apduLog.string()})});
    // The stamp of a freshly constructed simulated card; the daemon's card must still report it
    // after the failed run.
    const auto stampBefore = lastDownloadTimeOf(simcard::SimulatedDriverCard());

    // The command is given whole, with no test-root arguments. unshare gives the shell a private
    // mount namespace, so the bind mount does not propagate outward. The shell mounts $PWD
    // read-only onto itself, and cd re-enters it so the working directory lies on the new mount.
    // exec "$0" then runs the tool, which is passed as the argument after the -c script.
    const auto run = daemon.runClient({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                       R"(mount --bind -o ro "$PWD" "$PWD" && cd "$PWD" && exec "$0")",
                                       paths::TOOL.string()},
                                      workingDirectory);

    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_THAT(run.err, HasSubstr("data.ddd"));
    EXPECT_THAT(run.err, HasSubstr("Read-only file system"));
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("Download OK")));
    EXPECT_THAT(testfiles::directoryEntries(workingDirectory), ElementsAre("data.ddd"));
    EXPECT_EQ(testfiles::readBytes(workingDirectory / "data.ddd"), PREVIOUS_DOWNLOAD);
    // Every logged command is checked, so a single write that reached the card fails the test and
    // the message shows which one.
    for (const auto& line : testfiles::linesOf(apduLog))
        EXPECT_NE(line.substr(0, 4), "00d6") << "UPDATE BINARY reached the card: " << line;
    EXPECT_EQ(daemon.lastDownloadTime(), stampBefore);
}

} // namespace
} // namespace e2e

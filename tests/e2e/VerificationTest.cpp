// The tool checks each download against its roots before it stamps the card: a failing signature or an unknown
// first-generation root keeps the file and stamps nothing; a second-generation root that is not installed only warns.

#include "CardIdentity.h"
#include "DaemonTest.h"
#include "DownloadChecks.h"
#include "ExpectedDownload.h"
#include "Files.h"
#include "ScratchDirectory.h"
#include "SimulatedDriverCard.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace e2e {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

// The options of a version-2 card, but with its first-generation root given as the European
// identifier. The expected files then match the card the daemon runs with "g1-root = european".
simcard::Options version2CardPosingAsEuropean()
{
    simcard::Options options = version2Card();
    options.g1Root = simcard::G1RootIdentifier::EUROPEAN;
    return options;
}

// Splits the text at newlines and keeps only the lines that start with the prefix; an empty text
// yields no lines.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        if (line.starts_with(prefix))
            lines.push_back(line);
    return lines;
}

// Two lower-case hex digits per byte; the buffer of 3 holds the two digits and the terminating
// null, so 0xc1 becomes "c1".
std::string hexOf(const simcard::identity::KeyIdentifier& identifier)
{
    std::string text;
    for (const auto byte : identifier) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

std::string sha256Of(const std::filesystem::path& file)
{
    ProcessOptions options;
    options.argv = {"/usr/bin/sha256sum", file.string()};
    const auto run = runProcess(options);
    // sha256sum prints the digest, a space and the file name, so everything before the first space
    // is the digest.
    return run.out.substr(0, run.out.find(' '));
}

// A roots directory of the test's own, with copies of the test roots named.
std::filesystem::path rootsDirectoryWith(const testfiles::ScratchDirectory& scratch,
                                         const std::vector<std::string>& testRoots)
{
    const auto directory = scratch.path() / "roots";
    std::filesystem::create_directory(directory);
    for (const auto& name : testRoots)
        std::filesystem::copy_file(paths::TEST_ROOTS / name, directory / name);
    return directory;
}

// These arguments make the tool trust only the roots in that directory and none of the system's.
std::vector<std::string> toolTrusting(const std::filesystem::path& rootsDirectory)
{
    return {paths::TOOL.string(), "--roots", rootsDirectory.string(), "--no-system-roots"};
}

void expectNeitherApplicationStamped(const PrivateDaemon& daemon, const simcard::SimulatedDriverCard& freshCard)
{
    // Both stamps must still equal the values a fresh card carries.
    EXPECT_EQ(daemon.lastDownloadTime(), lastDownloadTimeOf(freshCard));
    EXPECT_EQ(daemon.lastG2DownloadTime(), lastG2DownloadTimeOf(freshCard));
}

void expectBothApplicationsStampedBetween(const PrivateDaemon& daemon, std::uint32_t started, std::uint32_t ended)
{
    // The G1 stamp must fall between the run's start and its end, and the G2 stamp must be exactly
    // the same value.
    const auto stamp = daemon.lastDownloadTime();
    ASSERT_TRUE(stamp.has_value());
    EXPECT_GE(*stamp, started);
    EXPECT_LE(*stamp, ended);
    EXPECT_EQ(daemon.lastG2DownloadTime(), stamp);
}

using OpenSslConfigurationTest = DaemonTest;

// A system whose OpenSSL configuration admits only FIPS algorithms, where no FIPS provider is installed: every
// algorithm is refused to whoever reads that configuration. The tool checks with the regulation's algorithms
// whatever the system's policy, so its downloads and checks hold there as anywhere.
TEST_F(OpenSslConfigurationTest, refusingEveryAlgorithmChangesNoCheck)
{
    const testfiles::ScratchDirectory workingDirectory("e2e-openssl-config");
    const auto configuration = workingDirectory.path() / "openssl.cnf";
    // The default property fips=yes keeps algorithm lookups that use default properties from
    // finding anything where no FIPS provider is installed.
    const std::string text = "openssl_conf = openssl_init\n"
                             "[openssl_init]\n"
                             "alg_section = algorithms\n"
                             "[algorithms]\n"
                             "default_properties = fips=yes\n";
    testfiles::writeBytes(configuration, {text.begin(), text.end()});
    const PrivateDaemon daemon({controlText({"profile = g2v2"})});
    auto environment = daemon.clientEnvironment();
    // OPENSSL_CONF sends every OpenSSL library that reads its configuration in both runs to this
    // file.
    environment["OPENSSL_CONF"] = configuration.string();
    std::vector<std::string> download = paths::toolWithTestRoots();
    std::vector<std::string> check = paths::toolWithTestRoots();
    // The second run verifies the data.ddd the first run wrote, in the same working directory.
    check.insert(check.end(), {"--verify", "data.ddd"});

    const auto downloaded = runProcess({download, workingDirectory.path(), environment});
    const auto checked = runProcess({check, workingDirectory.path(), environment});

    EXPECT_EQ(downloaded.exitStatus, 0) << downloaded.err;
    EXPECT_THAT(downloaded.err, HasSubstr("\nVerified: 34 signatures; "));
    EXPECT_EQ(checked.exitStatus, 0) << checked.err;
    EXPECT_THAT(checked.out, StartsWith("data.ddd: verified"));
}

using EuropeanIdentifierTest = DaemonTest;

TEST_F(EuropeanIdentifierTest, testRootPosingAsTheEuropeanOneFailsUnderTheBuiltInRoot)
{
    const testfiles::ScratchDirectory workingDirectory("e2e-posing-root");
    const PrivateDaemon daemon({controlText({"profile = g2v2", "g1-root = european"})});
    const simcard::SimulatedDriverCard card(version2CardPosingAsEuropean());

    // Only the built-in roots are trusted, so the test key that poses under the European
    // identifier cannot verify.
    const auto run = runToolAsIs(daemon, workingDirectory.path(), {paths::TOOL.string(), "--no-system-roots"});

    EXPECT_EQ(run.exitStatus, 3) << run.err;
    const auto failures = linesStartingWith(run.err, "Verification failed: ");
    // At least one failure names G1 file 0xc108 and says where the download was kept, and every
    // failure listed is a G1 one.
    EXPECT_THAT(failures, Contains(AllOf(StartsWith("Verification failed: G1 0xc108: "),
                                         EndsWith("; the download is in ./data.ddd"))))
        << run.err;
    EXPECT_THAT(failures, Each(StartsWith("Verification failed: G1 ")));
    EXPECT_THAT(run.err, Not(HasSubstr("Verified:")));
    EXPECT_THAT(run.err, Not(HasSubstr("Download OK")));
    // The file is kept whole although it did not verify, and neither application on the card is
    // stamped.
    ASSERT_THAT(testfiles::directoryEntries(workingDirectory.path()), ElementsAre("data.ddd"));
    expectFilesOfCardIn(testfiles::readBytes(workingDirectory.path() / "data.ddd"), card, version2Card());
    expectNeitherApplicationStamped(daemon, card);
}

TEST_F(EuropeanIdentifierTest, verifiesUnderAnInstalledKeyOfThatIdentifierAndNamesItsFile)
{
    const testfiles::ScratchDirectory scratch("e2e-posing-root-installed");
    const auto workingDirectory = scratch.path() / "run";
    std::filesystem::create_directory(workingDirectory);
    const auto roots = rootsDirectoryWith(scratch, {"g2-nist-p256-root.bin"});
    // A copy of the test root key whose leading bytes are overwritten with the European key
    // identifier, so the tool finds a key under that identifier in its roots directory.
    auto rootKey = testfiles::readBytes(paths::ROOT_PUBLIC_KEY);
    std::copy(simcard::identity::EUROPEAN_ROOT_KEY_ID.begin(), simcard::identity::EUROPEAN_ROOT_KEY_ID.end(),
              rootKey.begin());
    const auto rootFile = roots / "test-key-under-european-identifier.bin";
    testfiles::writeBytes(rootFile, rootKey);
    const PrivateDaemon daemon({controlText({"profile = g2v2", "g1-root = european"})});

    const auto started = secondsNow();
    const auto run = runToolAsIs(daemon, workingDirectory, toolTrusting(roots));
    const auto ended = secondsNow();

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // Exactly one "Verified:" line, naming the G1 root by its identifier, its file and that file's
    // SHA-256, and not as "built in".
    EXPECT_THAT(linesStartingWith(run.err, "Verified: "),
                ElementsAre(AllOf(HasSubstr("; G1 root " + hexOf(simcard::identity::EUROPEAN_ROOT_KEY_ID) + " ("
                                            + rootFile.string() + " (SHA-256 " + sha256Of(rootFile) + "))"),
                                  Not(HasSubstr("built in")))))
        << run.err;
    EXPECT_THAT(run.err, EndsWith("\nDownload OK\n"));
    expectBothApplicationsStampedBetween(daemon, started, ended);
}

using MissingG2RootTest = DaemonTest;

TEST_F(MissingG2RootTest, warnsAndStampsBothApplications)
{
    const testfiles::ScratchDirectory scratch("e2e-missing-g2-root");
    const auto workingDirectory = scratch.path() / "run";
    std::filesystem::create_directory(workingDirectory);
    // Only the G1 test root is installed; the roots directory holds no G2 root.
    const auto roots = rootsDirectoryWith(scratch, {"g1-test-root.bin"});
    const PrivateDaemon daemon({controlText({"profile = g2v2"})});
    const simcard::SimulatedDriverCard card(version2Card());
    // The identifier the warning must name, derived from G2_ROOT_KEY_ID by the change below.
    auto nistRoot = simcard::identity::G2_ROOT_KEY_ID;
    nistRoot[4] += 1; // the curve's place in simcard::Curve, from 1

    const auto started = secondsNow();
    const auto run = runToolAsIs(daemon, workingDirectory, toolTrusting(roots));
    const auto ended = secondsNow();

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // Exactly one warning, about the missing G2 root. No failure follows, and both applications
    // are stamped.
    EXPECT_THAT(linesStartingWith(run.err, "Verification warning: "),
                ElementsAre(AllOf(StartsWith("Verification warning: G2 0x"),
                                  HasSubstr("root " + hexOf(nistRoot) + " not installed"))))
        << run.err;
    EXPECT_THAT(linesStartingWith(run.err, "Verification failed: "), IsEmpty());
    EXPECT_THAT(run.err, EndsWith("\nDownload OK\n"));
    expectCompleteDownloadOf(testfiles::readBytes(workingDirectory / "data.ddd"), card, version2Card());
    expectBothApplicationsStampedBetween(daemon, started, ended);
}

// One spoiled-signature case: the application, which of its signatures to spoil (counting from 1),
// and whether the download goes to a directory given with --output.
struct SpoilCase {
    const char* name;
    simcard::CardApplication application;
    std::size_t signature;
    bool intoDirectory;
};

// Makes gtest print a case by its name instead of its raw bytes.
void PrintTo(const SpoilCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// The file whose signature is the card's n-th of that application.
std::uint16_t nthSignedFile(const std::vector<expected::File>& files, std::size_t n)
{
    // Counts only signed files, from 1: with n = 2 it returns the fid of the second signed file.
    // It throws if there are fewer than n.
    for (const auto& file : files)
        if (file.isSigned && --n == 0)
            return file.fid;
    throw std::out_of_range("fewer signed files");
}

std::string spoilControl(const SpoilCase& spoil)
{
    // For the first-generation case with signature 2 this builds "spoil-signature = g1 2".
    const char* application = spoil.application == simcard::CardApplication::TACHOGRAPH ? "g1" : "g2";
    return "spoil-signature = " + std::string(application) + " " + std::to_string(spoil.signature);
}

std::string failurePrefix(const SpoilCase& spoil)
{
    const bool first = spoil.application == simcard::CardApplication::TACHOGRAPH;
    // The expected failure names the file that carries the spoiled signature, looked up in that
    // application's expected file list.
    const auto files = first ? expected::firstApplicationFiles() : expected::secondApplicationFiles(version2Card());
    return std::string("Verification failed: ") + (first ? "G1" : "G2") + " 0x"
        + expected::fidText(nthSignedFile(files, spoil.signature)) + ": ";
}

class SpoiledSignatureTest : public DaemonTest, public ::testing::WithParamInterface<SpoilCase> {};

TEST_P(SpoiledSignatureTest, keepsTheWholeFileStampsNothingAndNamesTheFile)
{
    const auto& spoil = GetParam();
    const testfiles::ScratchDirectory workingDirectory("e2e-spoiled-signature");
    const auto fleet = workingDirectory.path() / "fleet";
    std::filesystem::create_directory(fleet);
    const PrivateDaemon daemon({controlText({"profile = g2v2", spoilControl(spoil)})});
    const simcard::SimulatedDriverCard card(version2Card());

    // The --output argument is passed only for the case that downloads into the fleet directory.
    const auto run = runTool(daemon, workingDirectory.path(),
                             spoil.intoDirectory ? std::vector<std::string>{"--output", fleet.string()}
                                                 : std::vector<std::string>{});

    EXPECT_EQ(run.exitStatus, 3) << run.err;
    const auto directory = spoil.intoDirectory ? fleet : workingDirectory.path();
    const auto entries = testfiles::directoryEntries(directory);
    if (spoil.intoDirectory) {
        // In a directory, the kept file gets the named form with ".unverified" added. In the
        // working directory it stays data.ddd, listed next to the fleet directory.
        ASSERT_THAT(entries, ElementsAre(MatchesRegex("C_[0-9]{8}_[0-9]{4}_E_MUSTERMANN_D000001234567801\\.ddd\\.unverified")));
    } else {
        ASSERT_THAT(entries, ElementsAre("data.ddd", "fleet"));
    }
    // The path the failure message must name: the file inside fleet, or "./data.ddd".
    const auto kept = spoil.intoDirectory ? fleet / entries.front() : std::filesystem::path("./data.ddd");
    EXPECT_THAT(linesStartingWith(run.err, "Verification failed: "),
                ElementsAre(AllOf(StartsWith(failurePrefix(spoil)), EndsWith("; the download is in " + kept.string()))))
        << run.err;
    EXPECT_THAT(run.err, Not(HasSubstr("Download OK")));
    expectFilesOfCardIn(testfiles::readBytes(directory / entries.front()), card, version2Card());
    expectNeitherApplicationStamped(daemon, card);
}

// Three cases: G1's second signature, G2's third, and G2's third again with the download going to
// a directory.
INSTANTIATE_TEST_SUITE_P(
    Applications, SpoiledSignatureTest,
    ::testing::Values(SpoilCase{"firstGeneration", simcard::CardApplication::TACHOGRAPH, 2, false},
                      SpoilCase{"secondGeneration", simcard::CardApplication::TACHOGRAPH_G2, 3, false},
                      SpoilCase{"secondGenerationIntoDirectory", simcard::CardApplication::TACHOGRAPH_G2, 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e

// The driver line shows the holder's names converted from the card's code
// page into the terminal's character set, and never passes on a control
// character that a forged card could use to take over the terminal. The card
// number of the control file names the download and is in its records.

#include "DaemonTest.h"
#include "DownloadChecks.h"
#include "Files.h"
#include "ScratchDirectory.h"
#include "SimulatedDriverCard.h"

#include <gmock/gmock.h>

#include <chrono>
#include <ostream>

#include <signal.h>

namespace e2e {
namespace {

struct NameCase {
    const char* name;
    std::string surname;    // the control file's value: code page, then the bytes in hex
    std::string firstNames; // likewise
    std::string locale;
    std::string driverLine;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const NameCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class HolderNameTest : public DaemonTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(HolderNameTest, appearsInTheTerminalsCharacterSet)
{
    const testfiles::ScratchDirectory workingDirectory("e2e-names");
    const PrivateDaemon daemon(
        {controlText({"surname = " + GetParam().surname, "first-names = " + GetParam().firstNames})});
    auto environment = daemon.clientEnvironment();
    environment["LC_ALL"] = GetParam().locale;

    const auto run = runProcess({paths::toolWithTestRoots(), workingDirectory.path(), environment});

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), GetParam().driverLine);
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, HolderNameTest,
    ::testing::Values(
        // MÜLLER, JÜRGEN
        NameCase{"latin1", "1 4ddc4c4c4552", "1 4adc5247454e", "C.UTF-8", "Driver: M\u00dcLLER, J\u00dcRGEN\n"},
        // ŁUKASIEWICZ, ŁUKASZ ŻÓŁW
        NameCase{"latin2", "2 a3554b415349455749435a", "2 a3554b41535a20afd3a357", "C.UTF-8",
                 "Driver: \u0141UKASIEWICZ, \u0141UKASZ \u017b\u00d3\u0141W\n"},
        // ИВАНОВ, ИВАН
        NameCase{"cyrillic", "5 b8b2b0bdbeb2", "5 b8b2b0bd", "C.UTF-8",
                 "Driver: \u0418\u0412\u0410\u041d\u041e\u0412, \u0418\u0412\u0410\u041d\n"},
        // ESC [2J (clear screen), ESC ]0;pwned BEL (window title), CSI 31m in C1 form
        NameCase{"escapeSequences", "1 1b5b324a4556494c", "1 1b5d303b70776e6564079b33316d58", "C.UTF-8",
                 "Driver: ?[2JEVIL, ?]0;pwned??31mX\n"},
        NameCase{"latin1OnAnAsciiTerminal", "1 4ddc4c4c4552", "1 4552494b41", "C", "Driver: M?LLER, ERIKA\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FileNameCase {
    const char* name;
    std::string surname;    // the control file's value: code page, then the bytes in hex
    std::string firstNames; // likewise
    std::string nameInFile; // "<initial>_<surname>"
};

void PrintTo(const FileNameCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class FileNameTest : public DaemonTest, public ::testing::WithParamInterface<FileNameCase> {};

// The name without its time: "_<initial>_<surname>_<card number>.ddd".
std::string withoutTime(const std::string& fileName)
{
    return fileName.substr(std::string("C_20261213_1037").size());
}

// Under a service without a locale as in a terminal: the same letters, and the desk and the station agree.
TEST_P(FileNameTest, isTheSameInAsciiAtTheDeskAndInTheStationWhateverTheLocale)
{
    const testfiles::ScratchDirectory scratch("e2e-file-names");
    const PrivateDaemon daemon(
        {controlText({"surname = " + GetParam().surname, "first-names = " + GetParam().firstNames})});
    std::vector<std::string> names;
    for (const std::string locale : {"C", "C.UTF-8"}) {
        const auto desk = scratch.path() / ("desk-" + locale);
        std::filesystem::create_directory(desk);
        auto environment = daemon.clientEnvironment();
        environment["LC_ALL"] = locale;
        auto argv = paths::toolWithTestRoots();
        argv.insert(argv.end(), {"-o", desk.string()});

        const auto run = runProcess({argv, scratch.path(), environment});

        EXPECT_EQ(run.exitStatus, 0) << run.err;
        const auto entries = testfiles::directoryEntries(desk);
        ASSERT_THAT(entries, ::testing::ElementsAre(::testing::MatchesRegex(
                                 "C_[0-9]{8}_[0-9]{4}_" + GetParam().nameInFile + "_D000001234567801\\.ddd")));
        names.push_back(withoutTime(entries.front()));
    }
    const auto station = scratch.path() / "station";
    std::filesystem::create_directory(station);
    auto argv = paths::toolWithTestRoots();
    argv.insert(argv.end(), {"--watch", "-o", station.string()});
    auto environment = daemon.clientEnvironment();
    environment["LC_ALL"] = "C";
    RunningProcess watching({argv, scratch.path(), environment, std::chrono::seconds(600)});
    ASSERT_THAT(watching.waitForLines("card downloaded", 1, std::chrono::seconds(15)), ::testing::SizeIs(1))
        << watching.err();
    watching.signal(SIGTERM);
    EXPECT_EQ(watching.waitForExit(std::chrono::seconds(2)), 0);
    const auto entries = testfiles::directoryEntries(station);
    ASSERT_THAT(entries, ::testing::SizeIs(1));
    names.push_back(withoutTime(entries.front()));
    EXPECT_THAT(names, ::testing::Each(names.front()));
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, FileNameTest,
    ::testing::Values(
        // MÜLLER, ÅSA
        FileNameCase{"latin1", "1 4ddc4c4c4552", "1 c55341", "A_MUELLER"},
        // ΘΕΟΔΩΡΟΣ, ΑΝΝΑ
        FileNameCase{"greek", "7 c8c5cfc4d9d1cfd3", "7 c1cdcdc1", "A_THEODOROS"},
        // ЖУКОВ, ЮРИЙ
        FileNameCase{"cyrillic", "5 b6c3babeb2", "5 cec0b8b9", "I_ZHUKOV"},
        // ЩЕРБАКОВА, ЯНА in KOI8-R
        FileNameCase{"koi8r", "80 fde5f2e2e1ebeff7e1", "80 f1eee1", "I_SHCHERBAKOVA"},
        // Only Hebrew letters: no ASCII letter at all
        FileNameCase{"noAsciiLetter", "8 ebe4ef", "8 e0", "X_X"}),
    [](const auto& info) { return std::string(info.param.name); });

using CardNumberTest = DaemonTest;

TEST_F(CardNumberTest, namesTheDownloadAndIsInBothApplicationsRecords)
{
    const testfiles::ScratchDirectory workingDirectory("e2e-card-number");
    const PrivateDaemon daemon({controlText({"profile = g2v2", "card-number = D000009876543210"})});

    const auto run = runTool(daemon, workingDirectory.path(), {"-o", "."});

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const auto entries = testfiles::directoryEntries(workingDirectory.path());
    ASSERT_THAT(entries, ::testing::ElementsAre(
                             ::testing::MatchesRegex("C_[0-9]{8}_[0-9]{4}_E_MUSTERMANN_D000009876543210\\.ddd")));
    simcard::Options card;
    card.profile = simcard::Profile::G2_V2;
    card.cardNumber = "D000009876543210";
    expectCompleteDownloadOf(testfiles::readBytes(workingDirectory.path() / entries.front()),
                             simcard::SimulatedDriverCard(card), card);
}

} // namespace
} // namespace e2e

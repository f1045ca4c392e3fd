/*
 * Runs the download tool from start to finish against a simulated driver card behind a PC/SC test
 * double. It checks the exit status, the standard output and error text, the files left in a
 * scratch working directory, and the time stamp written back to the card. Each test builds a
 * ScratchDirectory, then a CardInReader built from simcard::Options, then changes
 * pcsc_double::script() if it needs to, and only then calls runTool. The expected texts are put
 * together from the testsupport and expected helpers in the exact order the tool prints them, so
 * any reordering of the tool's messages fails the comparisons.
 */
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PcscDouble.h"
#include "Files.h"
#include "ScratchDirectory.h"
#include "ExpectedFiles.h"
#include "ToolRun.h"
#include "cardTime.h"
#include "support/CardInReader.h"
#include "support/DownloadCheck.h"

namespace {

using namespace std::chrono;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testsupport::Bytes;
using testsupport::CardInReader;
using testfiles::readBytes;
using testsupport::runTool;
using testfiles::ScratchDirectory;
using testfiles::writeBytes;

// Stands for an earlier download already in the working directory; tests compare it byte for byte
// to show it was kept aside or left untouched.
const std::vector<std::uint8_t> OLD_DOWNLOAD(40000, 0xA5);

// Reads the first four bytes of card file 0x050E and converts them from the card's time format;
// at() throws if the file holds fewer than four bytes, so a missing stamp fails the test instead
// of reading past the end.
system_clock::time_point storedDownloadTime(const simcard::SimulatedDriverCard& card)
{
    const Bytes& stamp = card.fileContent(0x050E);
    return merlocard::time::fromCardFormat({stamp.at(0), stamp.at(1), stamp.at(2), stamp.at(3)});
}

// One full-run scenario: the card's options, whether the expected download includes master files,
// and how many records parseDownloadFile must find in the written file.
struct CompleteRunCase {
    std::string name;
    simcard::Options options;
    bool withMasterFiles;
    std::size_t records;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const CompleteRunCase& c, std::ostream* os)
{
    *os << c.name;
}

// Fixture for the parameterised full-run test; it holds no state of its own.
class CompleteRun : public testing::TestWithParam<CompleteRunCase> {};

TEST_P(CompleteRun, WritesTheWholeCardAndStampsTheDownloadTime)
{
    const ScratchDirectory scratch("driver-card-tool", ScratchDirectory::Working::INSIDE);
    CardInReader reader(GetParam().options);
    // Floored to whole seconds so that a stamp kept without fractions still counts as not earlier
    // than this bound; for example, a run that starts at 12:00:00.7 and stamps 12:00:00 passes.
    const auto before = floor<seconds>(system_clock::now());

    const auto outcome = runTool();

    EXPECT_EQ(outcome.status, 0);
    const Bytes file = readBytes("data.ddd");
    testsupport::expectDownloadOf(file, reader.card(), testsupport::completeDownload(GetParam().withMasterFiles));
    EXPECT_EQ(ddd::parseDownloadFile(file).size(), GetParam().records);
    EXPECT_EQ(outcome.out, testsupport::expectedOut(reader.card()));
    // The full log is the pre-write messages, then Success, the verification line for these
    // options, the depot line and Download OK, in that order.
    EXPECT_EQ(outcome.err, testsupport::expectedErrBeforeFileWrite(reader.card()) + "Success\n"
                               + expected::verifiedLine(GetParam().options) + expected::depotLine() + "Download OK\n");
    // Only data.ddd may be left: no backup, temporary or partial file.
    EXPECT_THAT(scratch.entries(), ElementsAre("data.ddd"));
    // The stamp must fall between the start of the run and the moment after it, which shows that
    // it was written by this run.
    EXPECT_GE(storedDownloadTime(reader.card()), before);
    EXPECT_LE(storedDownloadTime(reader.card()), system_clock::now());
}

// Both cards expect 26 records with master files; the lambda uses the case name as the test
// suffix, so failures read as .../Lenient or .../Compliant.
INSTANTIATE_TEST_SUITE_P(Cards, CompleteRun,
                         testing::Values(CompleteRunCase{"Lenient", testsupport::lenientCard(), true, 26},
                                         CompleteRunCase{"Compliant", simcard::Options{}, true, 26}),
                         [](const testing::TestParamInfo<CompleteRunCase>& info) { return info.param.name; });

// Older downloads stored the application identification unsigned; a card that will not sign it is downloaded so.
TEST(DownloadRun, OfACardThatRefusesToSignTheApplicationIdentificationSaysSoAndStillVerifiesAndStamps)
{
    const ScratchDirectory scratch("driver-card-tool", ScratchDirectory::Working::INSIDE);
    simcard::Options options;
    // Makes the simulated card refuse to hash file 0x0501, so the tool has to fall back to an
    // unsigned download of that file.
    options.unhashableFile = 0x0501;
    CardInReader reader(options);
    const auto before = floor<seconds>(system_clock::now());

    const auto outcome = runTool();

    EXPECT_EQ(outcome.status, 0) << outcome.err;
    auto files = testsupport::completeDownload(true);
    // The third entry of completeDownload(true) is expected unsigned; this depends on the order of
    // that list.
    files[2].isSigned = false;
    testsupport::expectDownloadOf(readBytes("data.ddd"), reader.card(), files);
    // The announcement still says signed: 1; the notice inserted just after it is what tells of
    // the refusal.
    const std::string announced = "Downloading 0x0501, length: 10, signed: 1\n";
    const auto err = testsupport::expectedErrBeforeFileWrite(reader.card());
    // Stops the test if the announcement is missing, because the substr arithmetic below would
    // otherwise build its expectation from npos.
    ASSERT_NE(err.find(announced), std::string::npos);
    EXPECT_EQ(outcome.err, err.substr(0, err.find(announced) + announced.size())
                               + "The card refused to sign 0x0501; it is downloaded unsigned, as before\n"
                               + err.substr(err.find(announced) + announced.size()) + "Success\n"
                               + expected::verifiedLine(options) + expected::depotLine() + "Download OK\n");
    EXPECT_GE(storedDownloadTime(reader.card()), before);
}

TEST(DownloadRun, KeepsAnExistingDownloadBesideTheNewOne)
{
    const ScratchDirectory scratch("driver-card-tool", ScratchDirectory::Working::INSIDE);
    // An existing data.ddd must not be overwritten by the new run.
    writeBytes("data.ddd", OLD_DOWNLOAD);
    CardInReader reader;

    const auto outcome = runTool();

    ASSERT_EQ(outcome.status, 0);
    testsupport::expectDownloadOf(readBytes("data.ddd"), reader.card(), testsupport::completeDownload(true));
    const auto entries = scratch.entries();
    ASSERT_EQ(entries.size(), 2u);
    // The test relies on entries[0] being the renamed earlier file, named data- followed by eight
    // digits, a dash, six digits and .ddd.
    EXPECT_THAT(entries[0], testing::MatchesRegex("data-[0-9]{8}-[0-9]{6}\\.ddd"));
    EXPECT_EQ(readBytes(entries[0]), OLD_DOWNLOAD);
    // The log names the kept file relative to the working directory with a ./ prefix, before
    // Success.
    EXPECT_EQ(outcome.err, testsupport::expectedErrBeforeFileWrite(reader.card()) + "Earlier download kept as ./"
                               + entries[0] + "\nSuccess\n" + expected::verifiedLine() + expected::depotLine() + "Download OK\n");
}

TEST(DownloadRun, OutputIntoADirectoryNamesTheFileAfterDriverAndTime)
{
    const ScratchDirectory scratch("driver-card-tool", ScratchDirectory::Working::INSIDE);
    std::filesystem::create_directory("fleet");
    CardInReader reader;

    // The long and the attached short spelling of the option must both write into the fleet
    // directory.
    const auto first = runTool({"--output", "fleet"});
    const auto second = runTool({"-ofleet"});

    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(second.status, 0);
    const auto files = testfiles::directoryEntries("fleet");
    ASSERT_EQ(files.size(), 2u);
    const std::string pattern = "C_[0-9]{8}_[0-9]{4}_E_MUSTERMANN_[A-Z0-9]+";
    EXPECT_THAT(files[0], testing::MatchesRegex(pattern + "\\.ddd"));
    // The second run must not overwrite the first file; it is expected to get a _2 suffix before
    // the extension.
    EXPECT_THAT(files[1], testing::MatchesRegex(pattern + "_2\\.ddd"));
    for (const auto& file : files) {
        testsupport::expectDownloadOf(readBytes("fleet/" + file), reader.card(), testsupport::completeDownload(true));
    }
    EXPECT_THAT(first.err, HasSubstr("\nDownload written to fleet/" + files[0] + "\nSuccess\n" + expected::verifiedLine() + expected::depotLine() + "Download OK\n"));
    // Output into a directory leaves nothing beside that directory in the working directory.
    EXPECT_THAT(scratch.entries(), ElementsAre("fleet"));
}

TEST(CommandLine, HelpVersionAndUsageErrorsMakeNoPcscCall)
{
    // One invocation: its arguments, the exit status, the start of standard output, and the start
    // of standard error, which is empty when nothing may be printed there.
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string errStart;
    };
    // Help and version end with 0; an unknown option and a stray argument end with 64 and print a
    // message followed by the usage.
    const std::vector<Case> cases{
        {{"--help"}, 0, "Usage: driver-card-download [OPTION]...\n", ""},
        {{"-V"}, 0, "driver-card-download " DRIVER_CARD_DOWNLOAD_VERSION "\n", ""},
        {{"--frobnicate"}, 64, "", "driver-card-download: unknown option '--frobnicate'\nUsage: "},
        {{"-h", "stray"}, 64, "", "driver-card-download: unexpected argument 'stray'\nUsage: "},
    };
    // Each case gets its own scratch directory and reader; the first argument tags each failure so
    // that the failing case can be told apart.
    for (const auto& c : cases) {
        const ScratchDirectory scratch("driver-card-tool", ScratchDirectory::Working::INSIDE);
        CardInReader reader;
        const auto outcome = runTool(c.arguments);
        EXPECT_EQ(outcome.status, c.status) << c.arguments.front();
        EXPECT_THAT(outcome.out, testing::StartsWith(c.out)) << c.arguments.front();
        EXPECT_THAT(outcome.err, testing::StartsWith(c.errStart)) << c.arguments.front();
        // Standard error must be empty exactly when no error start is expected, which StartsWith
        // with an empty prefix alone could not show.
        EXPECT_EQ(outcome.err.empty(), c.errStart.empty()) << c.arguments.front();
        // No PC/SC call at all may be made for these arguments.
        EXPECT_TRUE(pcsc_double::calls().empty()) << c.arguments.front();
        EXPECT_TRUE(scratch.entries().empty()) << c.arguments.front();
    }
}

TEST(DownloadRun, NeedsExactlyOneReader)
{
    // Zero and two readers must both be refused before any connection is made.
    for (std::size_t readers : {0, 2}) {
        const ScratchDirectory scratch("driver-card-tool", ScratchDirectory::Working::INSIDE);
        CardInReader reader;
        // front() is read before resizing, so the script must start with at least one reader; with
        // two, the copy is renamed so that the names differ.
        pcsc_double::script().readers.resize(readers, pcsc_double::script().readers.front());
        if (readers == 2) {
            pcsc_double::script().readers.back().name = "Second Reader 01 00";
        }
        const auto outcome = runTool();
        EXPECT_EQ(outcome.status, 1) << readers;
        EXPECT_EQ(outcome.err, "Exactly 1 reader must be connected!\n") << readers;
        EXPECT_EQ(outcome.out, "") << readers;
        EXPECT_EQ(pcsc_double::countOf("SCardConnect"), 0u) << readers;
        EXPECT_TRUE(scratch.entries().empty()) << readers;
    }
}

// Two readers, the card in the second; the first is the built-in reader of many laptops.
void twoReaders()
{
    auto& readers = pcsc_double::script().readers;
    readers.insert(readers.begin(), pcsc_double::ReaderState("Alcor Micro AU9540 00 00"));
}

TEST(ReaderOption, DownloadsFromTheOneReaderThatMatches)
{
    // Both the full reader name and a part of it select the reader that holds the card.
    for (const std::string name : {"Simulated Reader 00 00", "Simulated"}) {
        const ScratchDirectory scratch("driver-card-tool", ScratchDirectory::Working::INSIDE);
        CardInReader reader;
        twoReaders();

        const auto outcome = runTool({"--reader", name});

        EXPECT_EQ(outcome.status, 0) << outcome.err;
        // Exactly one connection may be made, and only to the matching reader, not to the first
        // one listed.
        const auto connects = pcsc_double::callsOf("SCardConnect");
        ASSERT_EQ(connects.size(), 1u);
        EXPECT_EQ(connects.front().text, "Simulated Reader 00 00");
        EXPECT_THAT(scratch.entries(), ElementsAre("data.ddd"));
    }
}

TEST(ReaderOption, RefusesNoneOrSeveralMatchesListingTheReaders)
{
    // The first name matches neither reader; " 0" occurs in both reader names, so it matches both.
    for (const std::string name : {"Gemalto", " 0"}) {
        const ScratchDirectory scratch("driver-card-tool", ScratchDirectory::Working::INSIDE);
        CardInReader reader;
        twoReaders();
        const auto listed = pcsc_double::script().readers;

        const auto outcome = runTool({"-r", name});

        EXPECT_EQ(outcome.status, 1) << name;
        // The refusal lists every reader in script order together with whether a card is present.
        EXPECT_EQ(outcome.err, std::string(name == "Gemalto" ? "No reader matches" : "Several readers match")
                                   + " \"" + name + "\".\nReaders:\n  " + listed[0].name + ": no card\n  "
                                   + listed[1].name + ": card present\n")
            << name;
        EXPECT_EQ(pcsc_double::countOf("SCardConnect"), 0u) << name;
        EXPECT_TRUE(scratch.entries().empty()) << name;
    }
}

TEST(ListReadersOption, ListsEveryReaderWithoutTouchingACard)
{
    const ScratchDirectory scratch("driver-card-tool", ScratchDirectory::Working::INSIDE);
    CardInReader reader;
    twoReaders();
    // Copied before the run so the expected listing does not depend on the tool's effects on the
    // script.
    const auto listed = pcsc_double::script().readers;

    const auto outcome = runTool({"--list-readers"});

    EXPECT_EQ(outcome.status, 0);
    // The listing goes to standard output, one reader per line, in script order.
    EXPECT_EQ(outcome.out, listed[0].name + ": no card\n" + listed[1].name + ": card present\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(pcsc_double::countOf("SCardConnect"), 0u);
}

// One failure scenario: the card's options and the exception type name that must appear at the
// start of a line in standard error.
struct CardFailureCase {
    std::string name;
    simcard::Options options;
    std::string errorType;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const CardFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailingCard : public testing::TestWithParam<CardFailureCase> {};

// A failing card must end the run with status 2, without Download OK.
TEST_P(FailingCard, EndsWithStatusTwoAndLeavesTheOldFile)
{
    const ScratchDirectory scratch("driver-card-tool", ScratchDirectory::Working::INSIDE);
    writeBytes("data.ddd", OLD_DOWNLOAD);
    CardInReader reader(GetParam().options);

    const auto outcome = runTool();

    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.err, HasSubstr("\n" + GetParam().errorType + ": "));
    EXPECT_THAT(outcome.err, Not(HasSubstr("Download OK")));
    // No UPDATE BINARY command may reach the card, so a failed download leaves the card's stamp
    // unchanged.
    EXPECT_EQ(outcome.updateBinaryCommands, 0u);
    // The earlier download must stay in place under its own name, and no other file may appear.
    EXPECT_EQ(readBytes("data.ddd"), OLD_DOWNLOAD);
    EXPECT_THAT(scratch.entries(), ElementsAre("data.ddd"));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailingCard,
    testing::Values(CardFailureCase{"RemovedDuringDownload", testsupport::cardRemovedAfter(40),
                                    "zizu_rav::ScardCardRemovedError"},
                    CardFailureCase{"HashRefused",
                                    testsupport::cardWithForcedAnswers({{testsupport::PERFORM_HASH, {0x6A, 0x88}}}),
                                    "std::runtime_error"}),
    [](const testing::TestParamInfo<CardFailureCase>& info) { return info.param.name; });

TEST(DownloadRun, ReaderWithoutACardEndsTheRunBeforeAnyFileIsTouched)
{
    const ScratchDirectory scratch("driver-card-tool", ScratchDirectory::Working::INSIDE);
    writeBytes("data.ddd", OLD_DOWNLOAD);
    CardInReader reader;
    // The reader is kept but has no card, so the connection fails before the tool touches any
    // file.
    pcsc_double::script().card = nullptr;

    const auto outcome = runTool();

    EXPECT_EQ(outcome.status, 2);
    // The error starts with the exception type and the code returned by SCardConnect.
    EXPECT_THAT(outcome.err, testing::StartsWith("zizu_rav::ScardNoCardError: SCardConnect returned 0x8010000c"));
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(readBytes("data.ddd"), OLD_DOWNLOAD);
}

} // namespace

/*
 * Runs the download tool end to end against a PC/SC double holding a simulated card, inside a
 * scratch directory. A successful run must write data.ddd with the card's complete download, print
 * the expected output, and stamp the current time into the card's EF 0x050E. Failing runs (no
 * reader or two readers, card removed, refused hash, no card) must end with a nonzero status. They
 * must print no success line and leave any earlier data.ddd as it was.
 */
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PcscDouble.h"
#include "ScratchDirectory.h"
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
using testsupport::readFile;
using testsupport::runTool;
using testsupport::ScratchDirectory;
using testsupport::writeFile;

// A prior download of 40000 bytes of 0xA5, which a run must either replace whole or keep
// untouched.
const std::vector<std::uint8_t> OLD_DOWNLOAD(40000, 0xA5);

system_clock::time_point storedDownloadTime(const simcard::SimulatedDriverCard& card)
{
    const Bytes& stamp = card.fileContent(0x050E);
    // EF 0x050E's first four bytes hold the stamp in card time format. at() throws if the content
    // is shorter.
    return merlocard::time::fromCardFormat({stamp.at(0), stamp.at(1), stamp.at(2), stamp.at(3)});
}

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

class CompleteRun : public testing::TestWithParam<CompleteRunCase> {};

TEST_P(CompleteRun, WritesTheWholeCardAndStampsTheDownloadTime)
{
    const ScratchDirectory scratch;
    CardInReader reader(GetParam().options);
    // Floored to whole seconds, so a stamp truncated to seconds cannot fall before it.
    const auto before = floor<seconds>(system_clock::now());

    const auto outcome = runTool();

    EXPECT_EQ(outcome.status, 0);
    const Bytes file = readFile("data.ddd");
    testsupport::expectDownloadOf(file, reader.card(), testsupport::completeDownload(GetParam().withMasterFiles));
    EXPECT_EQ(ddd::parseDownloadFile(file).size(), GetParam().records);
    EXPECT_EQ(outcome.out, testsupport::expectedOut(reader.card()));
    // The error stream ends with the file-write success and "Download OK" after the messages the
    // card produced earlier.
    EXPECT_EQ(outcome.err, testsupport::expectedErrBeforeFileWrite(reader.card()) + "Success\nDownload OK\n");
    EXPECT_THAT(scratch.entries(), ElementsAre("data.ddd"));
    EXPECT_GE(storedDownloadTime(reader.card()), before);
    EXPECT_LE(storedDownloadTime(reader.card()), system_clock::now());
}

INSTANTIATE_TEST_SUITE_P(Cards, CompleteRun,
                         testing::Values(CompleteRunCase{"Lenient", testsupport::lenientCard(), true, 25},
                                         CompleteRunCase{"Compliant", simcard::Options{}, true, 25}),
                         [](const testing::TestParamInfo<CompleteRunCase>& info) { return info.param.name; });

TEST(DownloadRun, ReplacesAnExistingDownloadWhole)
{
    const ScratchDirectory scratch;
    writeFile("data.ddd", OLD_DOWNLOAD);
    CardInReader reader;
    ASSERT_EQ(runTool().status, 0);
    testsupport::expectDownloadOf(readFile("data.ddd"), reader.card(), testsupport::completeDownload(true));
}

TEST(DownloadRun, NeedsExactlyOneReader)
{
    for (std::size_t readers : {0, 2}) {
        const ScratchDirectory scratch;
        CardInReader reader;
        // Resizing to 0 empties the reader list. Resizing to 2 copies the first reader, which is
        // then renamed so the two differ.
        pcsc_double::script().readers.resize(readers, pcsc_double::script().readers.front());
        if (readers == 2) {
            pcsc_double::script().readers.back().name = "Second Reader 01 00";
        }
        const auto outcome = runTool();
        EXPECT_EQ(outcome.status, 1) << readers;
        EXPECT_EQ(outcome.err, "Exactly 1 reader must be connected!\n") << readers;
        EXPECT_EQ(outcome.out, "") << readers;
        // The tool must stop before ever connecting to a card.
        EXPECT_EQ(pcsc_double::countOf("SCardConnect"), 0u) << readers;
        EXPECT_TRUE(scratch.entries().empty()) << readers;
    }
}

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

TEST_P(FailingCard, EndsWithStatusTwoAndLeavesTheOldFile)
{
    const ScratchDirectory scratch;
    writeFile("data.ddd", OLD_DOWNLOAD);
    CardInReader reader(GetParam().options);

    const auto outcome = runTool();

    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.err, HasSubstr("\n" + GetParam().errorType + ": "));
    EXPECT_THAT(outcome.err, Not(HasSubstr("Download OK")));
    // No UPDATE BINARY was sent, so a failed run leaves the card's download time unstamped.
    EXPECT_EQ(outcome.updateBinaryCommands, 0u);
    EXPECT_EQ(readFile("data.ddd"), OLD_DOWNLOAD);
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
    const ScratchDirectory scratch;
    writeFile("data.ddd", OLD_DOWNLOAD);
    CardInReader reader;
    // The reader is still listed but holds no card, so connecting fails before data.ddd is opened.
    pcsc_double::script().card = nullptr;

    const auto outcome = runTool();

    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.err, testing::StartsWith("zizu_rav::ScardNoCardError: SCardConnect returned 0x8010000c"));
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(readFile("data.ddd"), OLD_DOWNLOAD);
}

} // namespace

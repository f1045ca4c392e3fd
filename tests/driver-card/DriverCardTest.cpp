#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DriverCard.h"
#include "Error.h"
#include "PcscDouble.h"
#include "cardTime.h"
#include "support/CardInReader.h"
#include "support/ConsoleCapture.h"
#include "support/DownloadCheck.h"
#include "utils.h"

namespace {

using namespace std::chrono;
using merlocard::DriverCard;
using testing::ElementsAre;
using testing::HasSubstr;
using testsupport::Bytes;
using testsupport::CardInReader;
using testsupport::commandsSent;
using testsupport::commandsStartingWith;
using testsupport::ConsoleCapture;
using testsupport::selectEF;

const Bytes SELECT_TACHOGRAPH{0x00, 0xA4, 0x04, 0x0C, 0x06, 0xFF, 0x54, 0x41, 0x43, 0x48, 0x4F};
const Bytes SELECT_TACHOGRAPH_G2{0x00, 0xA4, 0x04, 0x0C, 0x06, 0xFF, 0x53, 0x4D, 0x52, 0x44, 0x54};
const Bytes SELECT_MASTER_FILE{0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00};
const Bytes READ_ICC{0x00, 0xB0, 0x00, 0x00, 0x19};
const Bytes READ_IC{0x00, 0xB0, 0x00, 0x00, 0x08};

std::string atrLine(const simcard::SimulatedDriverCard& card)
{
    return "merlocard::DriverCard::DriverCard(): Card's ATR: " + zizu_rav::bytes2hexstr(card.atr()) + "\n";
}

std::vector<Bytes> commandsAfter(std::size_t count)
{
    const auto all = commandsSent();
    return {all.begin() + static_cast<std::ptrdiff_t>(count), all.end()};
}

std::size_t lineCount(const std::string& text, const std::string& start)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
        count += at == 0 || text[at - 1] == '\n';
    }
    return count;
}

TEST(DriverCardOpening, PrintsTheAtrThenReadsIccAndIcThenOpensTheApplicationInOneTransaction)
{
    CardInReader reader;
    ConsoleCapture console;
    const DriverCard card(reader.connect());
    EXPECT_EQ(console.outText(), atrLine(reader.card()));
    EXPECT_EQ(console.errText(), "");
    EXPECT_THAT(commandsSent(),
                ElementsAre(SELECT_MASTER_FILE, selectEF(0x0002), READ_ICC, selectEF(0x0005), READ_IC,
                            SELECT_TACHOGRAPH, selectEF(0x0501), (Bytes{0x00, 0xB0, 0x00, 0x00, 0x0A})));
    EXPECT_EQ(pcsc_double::countOf("SCardBeginTransaction"), 1u);
    EXPECT_EQ(pcsc_double::countOf("SCardEndTransaction"), 1u);
}

TEST(DriverCardOpening, FailsOnACardWithoutTheApplicationAfterPrintingTheAtr)
{
    CardInReader reader(testsupport::cardWithForcedAnswers({{{0x00, 0xA4, 0x04}, {0x6A, 0x82}}}));
    ConsoleCapture console;
    EXPECT_THAT([&] { DriverCard card(reader.connect()); },
                testing::ThrowsMessage<std::runtime_error>(
                    testing::StrEq("zizu_rav_merlo::fs::selectApplet(): Failed to select Applet: Smartcard returned "
                                   "error (SW1: 0x6a, SW2: 0x82)")));
    EXPECT_EQ(console.outText(), atrLine(reader.card()));
    EXPECT_EQ(pcsc_double::countOf("SCardEndTransaction"), 1u);
    EXPECT_EQ(pcsc_double::countOf("SCardDisconnect"), 1u);
}

Bytes recordOf(std::uint16_t fid, const Bytes& content)
{
    Bytes record{static_cast<std::uint8_t>(fid >> 8), static_cast<std::uint8_t>(fid), 0x00,
                 static_cast<std::uint8_t>(content.size() >> 8), static_cast<std::uint8_t>(content.size())};
    record.insert(record.end(), content.begin(), content.end());
    return record;
}

// The first records of a download: ICC then IC, each present only where the card let it be selected.
Bytes masterFileRecords(const simcard::SimulatedDriverCard& card, bool icc, bool ic)
{
    Bytes records = icc ? recordOf(0x0002, card.fileContent(0x0002)) : Bytes{};
    const Bytes icRecord = ic ? recordOf(0x0005, card.fileContent(0x0005)) : Bytes{};
    records.insert(records.end(), icRecord.begin(), icRecord.end());
    return records;
}

Bytes downloadOfNewlyOpened(CardInReader& reader)
{
    const ConsoleCapture quiet;
    DriverCard card(reader.connect());
    return card.downloadESMData({});
}

bool startsWith(const Bytes& bytes, const Bytes& prefix)
{
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

struct MasterFileCase {
    std::string name;
    std::vector<simcard::ForcedAnswer> forcedAnswers;
    bool icc;
    bool ic;
};

void PrintTo(const MasterFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class MasterFileRecords : public testing::TestWithParam<MasterFileCase> {};

TEST_P(MasterFileRecords, AreThoseTheCardLetsBeSelectedAndNeverAnotherFilesBytes)
{
    CardInReader reader(testsupport::cardWithForcedAnswers(GetParam().forcedAnswers));
    const Bytes file = downloadOfNewlyOpened(reader);
    Bytes expectedStart = masterFileRecords(reader.card(), GetParam().icc, GetParam().ic);
    expectedStart.insert(expectedStart.end(), {0x05, 0x01, 0x00}); // the application's first record follows
    EXPECT_TRUE(startsWith(file, expectedStart));
    EXPECT_EQ(commandsStartingWith(READ_ICC), GetParam().icc ? 1u : 0u);
    EXPECT_EQ(commandsStartingWith(READ_IC), GetParam().ic ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, MasterFileRecords,
    testing::Values(MasterFileCase{"Compliant", {}, true, true},
                    // Right after power-up the master file is current even when its selection is refused.
                    MasterFileCase{"RefusesTheMasterFileSelection", {{SELECT_MASTER_FILE, {0x6A, 0x86}}}, true, true},
                    MasterFileCase{"AnswersTheMasterFileSelectionWithAnUnknownStatus",
                                   {{SELECT_MASTER_FILE, {0x6E, 0x00}}}, true, true},
                    MasterFileCase{"LacksIcc", {{selectEF(0x0002), {0x6A, 0x82}}}, false, true},
                    MasterFileCase{"LacksIc", {{selectEF(0x0005), {0x6A, 0x82}}}, true, false},
                    MasterFileCase{"RefusesBoth", {{{0x00, 0xA4, 0x02, 0x0C, 0x02, 0x00}, {0x69, 0x82}}}, false,
                                   false}),
    [](const testing::TestParamInfo<MasterFileCase>& info) { return info.param.name; });

TEST(MasterFileRecordsOfACardLeftInItsApplication, AreStillReadAfterSelectingTheMasterFile)
{
    CardInReader reader;
    downloadOfNewlyOpened(reader); // a first run leaves the application selected on the powered card
    const std::size_t firstRun = commandsSent().size();
    const Bytes file = downloadOfNewlyOpened(reader);
    EXPECT_TRUE(startsWith(file, masterFileRecords(reader.card(), true, true)));
    EXPECT_EQ(commandsAfter(firstRun).at(0), SELECT_MASTER_FILE);
}

TEST(MasterFileSelection, LetsACardRemovalThrough)
{
    CardInReader reader(testsupport::cardRemovedAfter(0));
    const ConsoleCapture quiet;
    EXPECT_THROW(DriverCard card(reader.connect()), zizu_rav::ScardError);
}

class OpenedDriverCard : public testing::Test {
protected:
    explicit OpenedDriverCard(simcard::Options options = {})
        : reader(std::move(options)),
          card(openQuietly())
    {
    }

    DriverCard openQuietly()
    {
        const ConsoleCapture quiet;
        return DriverCard(reader.connect());
    }

    CardInReader reader;
    DriverCard card;
    const std::size_t openingCommands = commandsSent().size();
};

TEST_F(OpenedDriverCard, DriverIDComesFromTheIdentificationOfTheApplicationItSelectsFirst)
{
    const auto id = card.downloadDriverID();
    const Bytes& identification = reader.card().fileContent(0x0520);
    EXPECT_EQ(id.getCardNum(), std::string(identification.begin() + 1, identification.begin() + 17));
    EXPECT_THAT(commandsAfter(openingCommands),
                ElementsAre(SELECT_TACHOGRAPH, selectEF(0x0520), (Bytes{0x00, 0xB0, 0x00, 0x00, 0x8F})));
}

TEST_F(OpenedDriverCard, UpdateWritesTheCurrentTimeIntoTheDownloadTimestampOfAFirstGenerationCard)
{
    const auto before = floor<seconds>(system_clock::now());
    card.updateLastDownloadTime();
    const auto after = system_clock::now();

    const Bytes& stamp = reader.card().fileContent(0x050E);
    ASSERT_EQ(stamp.size(), 4u);
    const auto written = merlocard::time::fromCardFormat({stamp[0], stamp[1], stamp[2], stamp[3]});
    EXPECT_GE(written, before);
    EXPECT_LE(written, after);
    EXPECT_THAT(commandsAfter(openingCommands),
                ElementsAre(SELECT_TACHOGRAPH, selectEF(0x050E),
                            (Bytes{0x00, 0xD6, 0x00, 0x00, 0x04, stamp[0], stamp[1], stamp[2], stamp[3]}),
                            SELECT_TACHOGRAPH_G2));
    EXPECT_EQ(card.downloadLastDownloadTime(), written);
}

TEST_F(OpenedDriverCard, LastDownloadTimeIsReadFromTheCard)
{
    const Bytes& stamp = reader.card().fileContent(0x050E);
    const std::uint32_t storedSeconds = std::uint32_t{stamp[0]} << 24 | stamp[1] << 16 | stamp[2] << 8 | stamp[3];
    EXPECT_EQ(card.downloadLastDownloadTime(), system_clock::time_point{seconds{storedSeconds}});
}

TEST_F(OpenedDriverCard, DownloadOfACompliantCardHasIccAndIcFromTheMasterFileAndEndsAtTheMissingSecondApplication)
{
    ConsoleCapture console;
    const Bytes file = card.downloadESMData({});
    testsupport::expectDownloadOf(file, reader.card(), testsupport::completeDownload(true));
    EXPECT_EQ(console.errText(), testsupport::downloadingLines(reader.card()));
    EXPECT_EQ(console.outText(), "");
    const auto commands = commandsAfter(openingCommands);
    ASSERT_GE(commands.size(), 3u);
    // ICC and IC come from the opening; the download itself starts in its own application.
    EXPECT_EQ(commands.at(0), SELECT_TACHOGRAPH);
    EXPECT_EQ(commands.at(1), selectEF(0x0501));
    EXPECT_EQ(commands.back(), SELECT_TACHOGRAPH_G2);
}

TEST_F(OpenedDriverCard, ProgressIsReportedAfterEachOfTheSixteenSteps)
{
    ConsoleCapture console;
    std::vector<std::size_t> linesAtCall;
    card.downloadESMData([&] { linesAtCall.push_back(lineCount(console.errText(), "Downloading ")); });
    ASSERT_EQ(linesAtCall.size(), 16u);
    EXPECT_THAT(std::vector<std::size_t>(linesAtCall.begin(), linesAtCall.begin() + 3), testing::Each(0u));
    for (std::size_t entry = 1; entry <= 13; ++entry) {
        EXPECT_EQ(linesAtCall[2 + entry], entry);
    }
}

TEST_F(OpenedDriverCard, AnEmptyProgressCallbackChangesNothingOnTheWire)
{
    const ConsoleCapture quiet;
    const Bytes withCallback = card.downloadESMData([] {});
    const auto commandsWithCallback = commandsAfter(openingCommands);
    const std::size_t firstRun = commandsSent().size();
    const Bytes withoutCallback = card.downloadESMData({});
    EXPECT_EQ(withoutCallback, withCallback);
    EXPECT_EQ(commandsAfter(firstRun), commandsWithCallback);
}

class LenientDriverCard : public OpenedDriverCard {
protected:
    LenientDriverCard()
        : OpenedDriverCard(testsupport::lenientCard())
    {
    }
};

TEST_F(LenientDriverCard, DownloadHasAllTwentyFiveRecords)
{
    const ConsoleCapture quiet;
    const Bytes file = card.downloadESMData({});
    testsupport::expectDownloadOf(file, reader.card(), testsupport::completeDownload(true));
    EXPECT_EQ(ddd::parseDownloadFile(file).size(), 25u);
}

simcard::Options chainingLenientCard()
{
    auto options = testsupport::lenientCard();
    options.getResponseChaining = true;
    return options;
}

class ChainingDriverCard : public OpenedDriverCard {
protected:
    ChainingDriverCard()
        : OpenedDriverCard(chainingLenientCard())
    {
    }
};

TEST_F(ChainingDriverCard, DownloadIsTheSameWhenDataComesThroughGetResponse)
{
    const ConsoleCapture quiet;
    testsupport::expectDownloadOf(card.downloadESMData({}), reader.card(), testsupport::completeDownload(true));
    EXPECT_GT(commandsStartingWith({0x00, 0xC0}), 0u);
}

Bytes appIdAnswer(std::vector<std::uint8_t> counts)
{
    Bytes answer{0x00, 0x02, 0x00};
    answer.insert(answer.end(), counts.begin(), counts.end());
    answer.push_back(0x90);
    answer.push_back(0x00);
    return answer;
}

class SmallCountsDriverCard : public OpenedDriverCard {
protected:
    // The application identification is the only ten-byte read from offset 0.
    explicit SmallCountsDriverCard(std::vector<std::uint8_t> counts)
        : OpenedDriverCard(testsupport::cardWithForcedAnswers({{{0x00, 0xB0, 0x00, 0x00, 0x0A}, appIdAnswer(counts)}}))
    {
    }
};

class OneOfEachDriverCard : public SmallCountsDriverCard {
protected:
    OneOfEachDriverCard()
        : SmallCountsDriverCard({1, 1, 0x00, 100, 0x00, 2, 3})
    {
    }
};

TEST_F(OneOfEachDriverCard, VariableFilesAreReadWithTheLengthsTheCountsGive)
{
    ConsoleCapture console;
    const auto records = ddd::parseDownloadFile(card.downloadESMData({}));
    const std::vector<std::pair<std::uint16_t, std::size_t>> expected{
        {0x0502, 144}, {0x0503, 48}, {0x0504, 104}, {0x0505, 64}, {0x0506, 31}};
    for (const auto& [fid, length] : expected) {
        const auto record = std::ranges::find_if(records, [fid](const auto& r) { return r.fid == fid; });
        ASSERT_NE(record, records.end());
        EXPECT_EQ(record->value, Bytes(reader.card().fileContent(fid).begin(),
                                       reader.card().fileContent(fid).begin() + static_cast<std::ptrdiff_t>(length)));
    }
    EXPECT_THAT(console.errText(), HasSubstr("Downloading 0x0502, length: 144, signed: 1\n"
                                             "Downloading 0x0503, length: 48, signed: 1\n"
                                             "Downloading 0x0504, length: 104, signed: 1\n"
                                             "Downloading 0x0505, length: 64, signed: 1\n"
                                             "Downloading 0x0506, length: 31, signed: 1\n"));
}

class NoEventsDriverCard : public SmallCountsDriverCard {
protected:
    NoEventsDriverCard()
        : SmallCountsDriverCard({0, 24, 0x35, 0xD0, 0x00, 200, 112})
    {
    }
};

TEST_F(NoEventsDriverCard, EmptyEventsFileIsStillHashedAndSignedButNotRead)
{
    const ConsoleCapture quiet;
    const auto records = ddd::parseDownloadFile(card.downloadESMData({}));
    const auto events = std::ranges::find_if(records, [](const auto& r) { return r.fid == 0x0502; });
    ASSERT_NE(events, records.end());
    EXPECT_TRUE(events->value.empty());
    ASSERT_NE(std::next(events), records.end());
    EXPECT_EQ(std::next(events)->appendix, ddd::Appendix::SIGNATURE);
    EXPECT_EQ(std::next(events)->value.size(), 128u);

    const auto commands = commandsSent();
    const auto select = std::ranges::find(commands, selectEF(0x0502));
    ASSERT_GE(std::distance(select, commands.end()), 3);
    EXPECT_EQ(*std::next(select), testsupport::PERFORM_HASH);
    EXPECT_EQ(*std::next(select, 2), (Bytes{0x00, 0x2A, 0x9E, 0x9A, 0x80}));
}

class BrokenCertificateDriverCard : public OpenedDriverCard {
protected:
    BrokenCertificateDriverCard()
        : OpenedDriverCard(testsupport::cardWithForcedAnswers({{selectEF(0xC100), {0x6A, 0x82}}}))
    {
    }
};

TEST_F(BrokenCertificateDriverCard, FailureStopsTheDownloadAfterItsLine)
{
    ConsoleCapture console;
    int progressCalls = 0;
    EXPECT_THROW(card.downloadESMData([&] { ++progressCalls; }), std::runtime_error);
    EXPECT_EQ(console.errText(), "Downloading 0x0501, length: 10, signed: 0\n"
                                 "Downloading 0xc100, length: 194, signed: 0\n");
    EXPECT_EQ(progressCalls, 4);
    EXPECT_EQ(pcsc_double::countOf("SCardBeginTransaction"), pcsc_double::countOf("SCardEndTransaction"));
}

} // namespace

/*
 * Tests `DriverCard` against a simulated card behind a PC/SC double. `commandsSent` and the call
 * counts expose the exact commands and transactions on the wire, and a `RecordingObserver`
 * captures what the card reports. Opening reports the ATR, reads ICC and IC from the master file,
 * and selects the application to read its identification, all in one transaction.
 * `downloadESMData` later builds the download with hashed and signed files. Forced answers make
 * the simulated card refuse or misanswer chosen commands to show what is tolerated and what stops
 * the download.
 */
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
#include "support/DownloadCheck.h"
#include "support/RecordingObserver.h"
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
using testsupport::RecordingObserver;
using testsupport::selectEF;

// The two selections by name differ only in their identifier; the second one is sent after the
// first-generation application's work.
const Bytes SELECT_TACHOGRAPH{0x00, 0xA4, 0x04, 0x0C, 0x06, 0xFF, 0x54, 0x41, 0x43, 0x48, 0x4F};
const Bytes SELECT_TACHOGRAPH_G2{0x00, 0xA4, 0x04, 0x0C, 0x06, 0xFF, 0x53, 0x4D, 0x52, 0x44, 0x54};
const Bytes SELECT_MASTER_FILE{0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00};
// READ BINARY from offset 0 of 0x19 (25) bytes for ICC and 8 bytes for IC.
const Bytes READ_ICC{0x00, 0xB0, 0x00, 0x00, 0x19};
const Bytes READ_IC{0x00, 0xB0, 0x00, 0x00, 0x08};

std::vector<Bytes> commandsAfter(std::size_t count)
{
    // `count` must not exceed the number of commands sent, or the iterator runs past the end.
    const auto all = commandsSent();
    return {all.begin() + static_cast<std::ptrdiff_t>(count), all.end()};
}

TEST(DriverCardOpening, ReportsTheAtrThenReadsIccAndIcThenOpensTheApplicationInOneTransaction)
{
    CardInReader reader;
    RecordingObserver observer;
    const DriverCard card(reader.connect(), observer);
    EXPECT_THAT(observer.atrs, ElementsAre(reader.card().atr()));
    EXPECT_TRUE(observer.started.empty());
    EXPECT_TRUE(observer.done.empty());
    EXPECT_THAT(commandsSent(),
                ElementsAre(SELECT_MASTER_FILE, selectEF(0x0002), READ_ICC, selectEF(0x0005), READ_IC,
                            SELECT_TACHOGRAPH, selectEF(0x0501), (Bytes{0x00, 0xB0, 0x00, 0x00, 0x0A})));
    // Everything from the master file to the identification read happens inside exactly one
    // transaction.
    EXPECT_EQ(pcsc_double::countOf("SCardBeginTransaction"), 1u);
    EXPECT_EQ(pcsc_double::countOf("SCardEndTransaction"), 1u);
}

TEST(DriverCardOpening, FailsOnACardWithoutTheApplicationAfterReportingTheAtr)
{
    // Given as the command's first three bytes, the forced answer hits every selection by name.
    CardInReader reader(testsupport::cardWithForcedAnswers({{{0x00, 0xA4, 0x04}, {0x6A, 0x82}}}));
    RecordingObserver observer;
    EXPECT_THAT([&] { DriverCard card(reader.connect(), observer); },
                testing::ThrowsMessage<std::runtime_error>(
                    testing::StrEq("zizu_rav_merlo::fs::selectApplet(): Failed to select Applet: Smartcard returned "
                                   "error (SW1: 0x6a, SW2: 0x82)")));
    // The ATR is reported before the failure, and the transaction is ended and the card
    // disconnected even though the constructor throws.
    EXPECT_THAT(observer.atrs, ElementsAre(reader.card().atr()));
    EXPECT_EQ(pcsc_double::countOf("SCardEndTransaction"), 1u);
    EXPECT_EQ(pcsc_double::countOf("SCardDisconnect"), 1u);
}

Bytes recordOf(std::uint16_t fid, const Bytes& content)
{
    // A download record: 2-byte file identifier, appendix byte 0, 2-byte big-endian length, then
    // the content. The length keeps only 16 bits.
    Bytes record{static_cast<std::uint8_t>(fid >> 8), static_cast<std::uint8_t>(fid), 0x00,
                 static_cast<std::uint8_t>(content.size() >> 8), static_cast<std::uint8_t>(content.size())};
    record.insert(record.end(), content.begin(), content.end());
    return record;
}

// The first records of a download: ICC then IC, each present only where the card let it be selected.
Bytes masterFileRecords(const simcard::SimulatedDriverCard& card, bool icc, bool ic)
{
    // A file that cannot be selected leaves no record at all, not an empty one.
    Bytes records = icc ? recordOf(0x0002, card.fileContent(0x0002)) : Bytes{};
    const Bytes icRecord = ic ? recordOf(0x0005, card.fileContent(0x0005)) : Bytes{};
    records.insert(records.end(), icRecord.begin(), icRecord.end());
    return records;
}

Bytes downloadOfNewlyOpened(CardInReader& reader)
{
    merlocard::DownloadObserver quiet;
    // Opening does the master-file reads; `downloadESMData` then returns them at the head of the
    // file.
    DriverCard card(reader.connect(), quiet);
    return card.downloadESMData();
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
    // The read is sent only when the selection before it succeeded.
    EXPECT_EQ(commandsStartingWith(READ_ICC), GetParam().icc ? 1u : 0u);
    EXPECT_EQ(commandsStartingWith(READ_IC), GetParam().ic ? 1u : 0u);
}

// 61xx asks for a GET RESPONSE, 6Cxx names a wrong length, and 6A82 and 6982 refuse a file; only
// the file selections change which records appear.
INSTANTIATE_TEST_SUITE_P(
    Cards, MasterFileRecords,
    testing::Values(MasterFileCase{"Compliant", {}, true, true},
                    // Right after power-up the master file is current even when its selection is refused.
                    MasterFileCase{"RefusesTheMasterFileSelection", {{SELECT_MASTER_FILE, {0x6A, 0x86}}}, true, true},
                    MasterFileCase{"AnswersTheMasterFileSelectionWithAnUnknownStatus",
                                   {{SELECT_MASTER_FILE, {0x6E, 0x00}}}, true, true},
                    // Answers that the exchange itself cannot take count as refusals too.
                    MasterFileCase{"AnswersTheMasterFileSelectionWithAWrongLength",
                                   {{SELECT_MASTER_FILE, {0x6C, 0x10}}}, true, true},
                    MasterFileCase{"AnswersTheIccSelectionWithEndlessData",
                                   {{selectEF(0x0002), {0x61, 0x10}}, {{0x00, 0xC0}, {0x61, 0x10}}}, false, true},
                    MasterFileCase{"LacksIcc", {{selectEF(0x0002), {0x6A, 0x82}}}, false, true},
                    MasterFileCase{"LacksIc", {{selectEF(0x0005), {0x6A, 0x82}}}, true, false},
                    MasterFileCase{"RefusesBoth", {{{0x00, 0xA4, 0x02, 0x0C, 0x02, 0x00}, {0x69, 0x82}}}, false,
                                   false}),
    [](const testing::TestParamInfo<MasterFileCase>& info) { return info.param.name; });

TEST(MasterFileRecordsOfACardLeftInItsApplication, AreStillReadAfterSelectingTheMasterFile)
{
    CardInReader reader;
    // The second opening starts on a card whose current file is still in the application, so it
    // must select the master file first.
    downloadOfNewlyOpened(reader); // a first run leaves the application selected on the powered card
    const std::size_t firstRun = commandsSent().size();
    const Bytes file = downloadOfNewlyOpened(reader);
    EXPECT_TRUE(startsWith(file, masterFileRecords(reader.card(), true, true)));
    EXPECT_EQ(commandsAfter(firstRun).at(0), SELECT_MASTER_FILE);
}

TEST(MasterFileSelection, LetsACardRemovalThrough)
{
    // A card removal is raised as `ScardError` rather than tolerated like a refused selection.
    CardInReader reader(testsupport::cardRemovedAfter(0));
    merlocard::DownloadObserver quiet;
    EXPECT_THROW(DriverCard card(reader.connect(), quiet), zizu_rav::ScardError);
}

struct CardTypeCase {
    std::uint8_t typeByte;
    bool driverCard;
};

class CardTypeAtOpening : public testing::TestWithParam<CardTypeCase> {};

// Workshop (2), control (3) and company (4) cards share the application's layout; only its first byte tells.
TEST_P(CardTypeAtOpening, ComesFromTheFirstByteOfTheApplicationIdentificationWithoutAFurtherCommand)
{
    // The forced identification answer carries the type in its first byte, the counts after it,
    // and status 90 00 last.
    const Bytes appId{GetParam().typeByte, 0x01, 0x00, 0x06, 0x0C, 0x1E, 0x60, 0x00, 0x84, 0x70, 0x90, 0x00};
    CardInReader reader(testsupport::cardWithForcedAnswers({{{0x00, 0xB0, 0x00, 0x00, 0x0A}, appId}}));
    merlocard::DownloadObserver quiet;
    const DriverCard card(reader.connect(), quiet);
    EXPECT_EQ(card.cardType(), GetParam().typeByte);
    EXPECT_EQ(card.isDriverCard(), GetParam().driverCard);
    // The type comes from the identification already read while opening, with no further command.
    EXPECT_EQ(commandsSent().back(), (Bytes{0x00, 0xB0, 0x00, 0x00, 0x0A}));
}

INSTANTIATE_TEST_SUITE_P(Types, CardTypeAtOpening,
                         testing::Values(CardTypeCase{1, true}, CardTypeCase{2, false}, CardTypeCase{3, false},
                                         CardTypeCase{4, false}, CardTypeCase{0, false}));

TEST(CardTypeAtOpening, OfTheSimulatedCardIsADriverCard)
{
    CardInReader reader;
    merlocard::DownloadObserver quiet;
    EXPECT_TRUE(DriverCard(reader.connect(), quiet).isDriverCard());
}

// A driver card opened in the reader, with what it reported while opening forgotten.
struct OpenedCard {
    // Members are built in declaration order: observer, then reader, then the card opened on them,
    // then `openingCommands`. So the count covers exactly the opening's commands.
    explicit OpenedCard(simcard::Options options = {})
        : reader(std::move(options)),
          card(reader.connect(), observer)
    {
        // Assigned in place, so the object given to the card stays the same; only the reports of
        // the opening are forgotten.
        observer = {};
    }

    RecordingObserver observer;
    CardInReader reader;
    DriverCard card;
    const std::size_t openingCommands = commandsSent().size();
};

// Protected inheritance gives the test bodies direct access to `card`, `reader` and `observer`.
class OpenedDriverCard : public testing::Test, protected OpenedCard {};

TEST_F(OpenedDriverCard, DriverIDComesFromTheIdentificationOfTheApplicationItSelectsFirst)
{
    const auto id = card.downloadDriverID();
    const Bytes& identification = reader.card().fileContent(0x0520);
    // The card number is the 16 bytes after the first byte of EF 0520, which is read with a
    // 0x8F-byte READ BINARY.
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
    // UPDATE BINARY writes the four stamp bytes; the selection of the second-generation
    // application that follows finds nothing on this card, and only the first generation is
    // stamped.
    EXPECT_THAT(commandsAfter(openingCommands),
                ElementsAre(SELECT_TACHOGRAPH, selectEF(0x050E),
                            (Bytes{0x00, 0xD6, 0x00, 0x00, 0x04, stamp[0], stamp[1], stamp[2], stamp[3]}),
                            SELECT_TACHOGRAPH_G2));
    EXPECT_THAT(observer.stamps, ElementsAre(merlocard::Application::FIRST_GENERATION));
    // Reading the stamp back gives exactly the instant written.
    EXPECT_EQ(card.downloadLastDownloadTime(), written);
}

TEST_F(OpenedDriverCard, LastDownloadTimeIsReadFromTheCard)
{
    const Bytes& stamp = reader.card().fileContent(0x050E);
    // Big-endian assembly of the stored four bytes; the first byte is widened first so the shift
    // by 24 stays unsigned.
    const std::uint32_t storedSeconds = std::uint32_t{stamp[0]} << 24 | stamp[1] << 16 | stamp[2] << 8 | stamp[3];
    EXPECT_EQ(card.downloadLastDownloadTime(), system_clock::time_point{seconds{storedSeconds}});
}

TEST_F(OpenedDriverCard, DownloadOfACompliantCardHasIccAndIcFromTheMasterFileAndEndsAtTheMissingSecondApplication)
{
    const Bytes file = card.downloadESMData();
    testsupport::expectDownloadOf(file, reader.card(), testsupport::completeDownload(true));
    // Records are reported to the observer as they are added, so the sum of those reports is the
    // whole file.
    EXPECT_EQ(observer.added, file);
    EXPECT_EQ(observer.startedLines(), testsupport::downloadingLines(reader.card()));
    EXPECT_TRUE(observer.atrs.empty());
    EXPECT_TRUE(observer.stamps.empty());
    const auto commands = commandsAfter(openingCommands);
    ASSERT_GE(commands.size(), 3u);
    // ICC and IC come from the opening; the download itself starts in its own application.
    EXPECT_EQ(commands.at(0), SELECT_TACHOGRAPH);
    EXPECT_EQ(commands.at(1), selectEF(0x0501));
    // The download ends with the selection of a second application this card lacks.
    EXPECT_EQ(commands.back(), SELECT_TACHOGRAPH_G2);
}

TEST_F(OpenedDriverCard, EachOfTheSixteenStepsIsReportedDoneAfterTheFilesStartedSoFar)
{
    std::vector<std::size_t> startedAtDone;
    std::vector<std::size_t> recordsAtDone;
    observer.onDone = [&] {
        startedAtDone.push_back(observer.started.size());
        recordsAtDone.push_back(observer.added.size());
    };
    const Bytes file = card.downloadESMData();
    ASSERT_EQ(startedAtDone.size(), 16u);
    // Each file's records are reported before its step is done; reading the sizes adds none.
    EXPECT_GT(recordsAtDone[0], 0u);
    EXPECT_GT(recordsAtDone[1], recordsAtDone[0]);
    EXPECT_EQ(recordsAtDone[2], recordsAtDone[1]);
    for (std::size_t step = 3; step < 16; ++step) {
        EXPECT_GT(recordsAtDone[step], recordsAtDone[step - 1]) << "step " << step;
    }
    EXPECT_EQ(recordsAtDone.back(), file.size());
    // ICC, IC and the application identification read for the sizes come before the first file of the list.
    EXPECT_THAT(std::vector<std::size_t>(startedAtDone.begin(), startedAtDone.begin() + 3), testing::Each(0u));
    // Step 2 + n is done once n files have started, so each file's done report comes after its own
    // start and before the next file's.
    for (std::size_t entry = 1; entry <= 13; ++entry) {
        EXPECT_EQ(startedAtDone[2 + entry], entry);
    }
    using merlocard::Application;
    EXPECT_EQ(observer.done[0].fid, (Bytes{0x00, 0x02}));
    EXPECT_EQ(observer.done[0].application, Application::MASTER_FILE);
    EXPECT_EQ(observer.done[1].fid, (Bytes{0x00, 0x05}));
    EXPECT_EQ(observer.done[2].fid, (Bytes{0x05, 0x01}));
    for (std::size_t entry = 0; entry < 13; ++entry) {
        // Done reports follow the started files one for one, in the same order.
        EXPECT_EQ(observer.done[3 + entry].fid, observer.started[entry].fid);
        EXPECT_EQ(observer.done[3 + entry].application, Application::FIRST_GENERATION);
    }
}

TEST_F(OpenedDriverCard, WhatTheObserverDoesChangesNothingOnTheWire)
{
    const Bytes recorded = card.downloadESMData();
    const auto commandsRecorded = commandsAfter(openingCommands);
    const std::size_t firstRun = commandsSent().size();
    merlocard::DownloadObserver quiet;
    DriverCard unobserved(reader.connect(), quiet);
    const std::size_t opened = commandsSent().size();
    const Bytes unrecorded = unobserved.downloadESMData();
    // A second opening on the same reader sends its own opening commands, and its download then
    // sends the same commands and gives the same bytes.
    EXPECT_EQ(unrecorded, recorded);
    EXPECT_EQ(commandsAfter(opened), commandsRecorded);
    EXPECT_GT(opened, firstRun);
}

TEST(DriverCardDownload, OfALenientCardHasAllTwentySixRecords)
{
    OpenedCard opened(testsupport::lenientCard());
    const Bytes file = opened.card.downloadESMData();
    testsupport::expectDownloadOf(file, opened.reader.card(), testsupport::completeDownload(true));
    // ICC, IC and the 24 application records parse to 26 entries.
    EXPECT_EQ(ddd::parseDownloadFile(file).size(), 26u);
}

// Signed as every file of the application but ICC, IC and the certificates: hashed before it is read, signed after.
TEST_F(OpenedDriverCard, SignsTheApplicationIdentification)
{
    card.downloadESMData();
    const auto commands = commandsAfter(openingCommands);
    // The search starts at index 2 to pass the unsigned identification read at the download's
    // start and find the list's signed read of 0501.
    const auto select = std::ranges::find(std::next(commands.begin(), 2), commands.end(), selectEF(0x0501));
    // Four commands from the selection on are needed for the three checks after it.
    ASSERT_GE(std::distance(select, commands.end()), 4);
    EXPECT_EQ(*std::next(select), testsupport::PERFORM_HASH);
    EXPECT_EQ(*std::next(select, 2), (Bytes{0x00, 0xB0, 0x00, 0x00, 0x0A}));
    // The signature command asks for 0x80 (128) bytes.
    EXPECT_EQ(*std::next(select, 3), (Bytes{0x00, 0x2A, 0x9E, 0x9A, 0x80}));
    EXPECT_TRUE(observer.refused.empty());
}

// Older downloads stored it unsigned; a card that will not sign it is downloaded as before, and stamped.
TEST(DriverCardDownload, OfACardThatRefusesToHashTheApplicationIdentificationStoresItUnsignedAndGoesOn)
{
    simcard::Options options;
    options.unhashableFile = 0x0501;
    OpenedCard opened(options);

    const Bytes file = opened.card.downloadESMData();
    opened.card.updateLastDownloadTime();

    auto files = testsupport::completeDownload(true);
    // Index 2 is EF 0501 after ICC and IC; only its signature is missing.
    files[2].isSigned = false;
    testsupport::expectDownloadOf(file, opened.reader.card(), files);
    ASSERT_EQ(opened.observer.refused.size(), 1u);
    EXPECT_EQ(opened.observer.refused[0].fid, (Bytes{0x05, 0x01}));
    EXPECT_EQ(opened.observer.refused[0].application, merlocard::Application::FIRST_GENERATION);
    // The start report still says signed, since it is made before the card refuses.
    EXPECT_EQ(opened.observer.started[0].isSigned, true) << "announced as asked for";
    // The refusal does not stop the later stamp.
    EXPECT_EQ(opened.observer.stamps.size(), 1u);
}

simcard::Options chainingLenientCard()
{
    auto options = testsupport::lenientCard();
    options.getResponseChaining = true;
    return options;
}

TEST(DriverCardDownload, IsTheSameWhenDataComesThroughGetResponse)
{
    OpenedCard opened(chainingLenientCard());
    testsupport::expectDownloadOf(opened.card.downloadESMData(), opened.reader.card(),
                                  testsupport::completeDownload(true));
    // Data did pass through GET RESPONSE, yet the download is unchanged.
    EXPECT_GT(commandsStartingWith({0x00, 0xC0}), 0u);
}

Bytes appIdAnswer(std::vector<std::uint8_t> counts)
{
    // The seven counts land at bytes 3 to 9, where `parseDriverCardEntryInfo` reads them, and
    // status 90 00 follows.
    Bytes answer{0x00, 0x02, 0x00};
    answer.insert(answer.end(), counts.begin(), counts.end());
    answer.push_back(0x90);
    answer.push_back(0x00);
    return answer;
}

// The application identification is the only ten-byte read from offset 0.
simcard::Options cardWithCounts(std::vector<std::uint8_t> counts)
{
    return testsupport::cardWithForcedAnswers({{{0x00, 0xB0, 0x00, 0x00, 0x0A}, appIdAnswer(std::move(counts))}});
}

TEST(DriverCardDownload, ReadsTheVariableFilesWithTheLengthsTheCountsGive)
{
    // These counts give 1 × 144 = 144, 1 × 48 = 48, 100 + 4 = 104, 2 × 31 + 2 = 64 and 3 × 10 + 1
    // = 31.
    OpenedCard opened(cardWithCounts({1, 1, 0x00, 100, 0x00, 2, 3}));
    const auto records = ddd::parseDownloadFile(opened.card.downloadESMData());
    const std::vector<std::pair<std::uint16_t, std::size_t>> expected{
        {0x0502, 144}, {0x0503, 48}, {0x0504, 104}, {0x0505, 64}, {0x0506, 31}};
    for (const auto& [fid, length] : expected) {
        const auto record = std::ranges::find_if(records, [fid](const auto& r) { return r.fid == fid; });
        ASSERT_NE(record, records.end());
        const Bytes& onCard = opened.reader.card().fileContent(fid);
        // Only the first `length` bytes of the larger file on the card are read.
        EXPECT_EQ(record->value, Bytes(onCard.begin(), onCard.begin() + static_cast<std::ptrdiff_t>(length)));
    }
    EXPECT_THAT(opened.observer.startedLines(), HasSubstr("Downloading 0x0502, length: 144, signed: 1\n"
                                             "Downloading 0x0503, length: 48, signed: 1\n"
                                             "Downloading 0x0504, length: 104, signed: 1\n"
                                             "Downloading 0x0505, length: 64, signed: 1\n"
                                             "Downloading 0x0506, length: 31, signed: 1\n"));
}

TEST(DriverCardDownload, HashesAndSignsAnEmptyEventsFileButDoesNotReadIt)
{
    // An events count of 0 gives an events length of 0.
    OpenedCard opened(cardWithCounts({0, 24, 0x35, 0xD0, 0x00, 200, 112}));
    const auto records = ddd::parseDownloadFile(opened.card.downloadESMData());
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
    // The signature command follows the hash directly, with no READ BINARY between them.
    EXPECT_EQ(*std::next(select, 2), (Bytes{0x00, 0x2A, 0x9E, 0x9A, 0x80}));
}

TEST(DriverCardDownload, StopsAtAFailureAfterStartingTheFailingFile)
{
    // Refusing EF C100, the second file of the list, makes the download throw.
    OpenedCard opened(testsupport::cardWithForcedAnswers({{selectEF(0xC100), {0x6A, 0x82}}}));
    EXPECT_THROW(opened.card.downloadESMData(), std::runtime_error);
    EXPECT_EQ(opened.observer.startedLines(), "Downloading 0x0501, length: 10, signed: 1\n"
                                              "Downloading 0xc100, length: 194, signed: 0\n");
    // ICC, IC, the identification for the sizes and EF 0501 are done; C100 starts but is never
    // done.
    EXPECT_EQ(opened.observer.done.size(), 4u);
    // Every transaction begun is ended, even after the throw.
    EXPECT_EQ(pcsc_double::countOf("SCardBeginTransaction"), pcsc_double::countOf("SCardEndTransaction"));
}

} // namespace

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EF.h"
#include "PcscDouble.h"
#include "downloadApplication.h"
#include "downloadList.h"
#include "support/CardInReader.h"
#include "support/DownloadCheck.h"
#include "support/RecordingObserver.h"

namespace {

using merlocard::download::ApplicationLayout;
using merlocard::download::FileEntry;
using merlocard::download::Presence;
using merlocard::download::SizeSource;
using testing::ElementsAre;
using testsupport::Bytes;
using testsupport::CardInReader;
using testsupport::commandsSent;
using testsupport::selectEF;

// What the lesson below teaches: the length of the simulated card's events file.
std::uint64_t eventsSize = 0;

void learnEventsSize(const Bytes&, merlocard::download::CardFacts& facts)
{
    facts.fileSizes.insert({merlocard::download::fidNumber(merlocard::EF::EVENTS.fid), eventsSize});
}

// A list of the first-generation application's files that no card download uses, to show that the loop
// follows whatever list it is given.
ApplicationLayout layoutOf(std::vector<FileEntry> files)
{
    return {merlocard::Application::FIRST_GENERATION, merlocard::TACHO_APP, Presence::REQUIRED,
            merlocard::esm::G1_RECORDS, false, std::move(files)};
}

const FileEntry CURRENT_USAGE{{0x05, 0x07}, SizeSource::FIXED, 19, true, Presence::REQUIRED, learnEventsSize};
const FileEntry EVENTS{{0x05, 0x02}, SizeSource::IDENTIFICATION, 0, true, Presence::REQUIRED};
const FileEntry ABSENT{{0x05, 0x99}, SizeSource::FIXED, 5, true, Presence::OPTIONAL};
const FileEntry AFTER_ABSENT{{0x05, 0x08}, SizeSource::FIXED, 46, true, Presence::REQUIRED, nullptr, true, {0x05, 0x99}};

std::vector<Bytes> download(const CardInReader& reader, const ApplicationLayout& layout,
                            testsupport::RecordingObserver& observer, Bytes& records)
{
    const auto card = reader.connect();
    auto guard = card->beginTransaction();
    merlocard::download::downloadApplication(*card, guard, layout, observer, records);
    return commandsSent();
}

TEST(DownloadEngine, FollowsTheListItIsGiven)
{
    CardInReader reader;
    testsupport::RecordingObserver observer;
    Bytes records;
    eventsSize = reader.card().fileContent(0x0502).size();
    const auto commands = download(reader, layoutOf({CURRENT_USAGE, EVENTS, ABSENT, AFTER_ABSENT}), observer, records);

    // The absent optional file costs its refused selection; the file that needs it is never tried.
    testsupport::expectDownloadOf(records, reader.card(), {{0x0507, true}, {0x0502, true}});
    EXPECT_EQ(std::ranges::count(commands, selectEF(0x0599)), 1);
    EXPECT_EQ(std::ranges::count(commands, selectEF(0x0508)), 0);
    EXPECT_EQ(observer.startedLines(), "Downloading 0x0507, length: 19, signed: 1\n"
                                       "Downloading 0x0502, length: " + std::to_string(eventsSize) + ", signed: 1\n"
                                       "Downloading 0x0599, length: 5, signed: 1\n");
    EXPECT_EQ(observer.done.size(), 2u);
}

TEST(DownloadEngine, FailsOnARequiredFileWhoseLengthNothingTaught)
{
    CardInReader reader;
    testsupport::RecordingObserver observer;
    Bytes records;
    EXPECT_THAT([&] { download(reader, layoutOf({EVENTS}), observer, records); },
                testing::ThrowsMessage<std::runtime_error>(
                    testing::StrEq("merlocard::DriverCard::downloadESMData(): Failed to download the first-generation "
                                   "application: no length known for EF 0502")));
    EXPECT_EQ(std::ranges::count(commandsSent(), selectEF(0x0502)), 0);
    EXPECT_TRUE(observer.started.empty());
}

// The master file's list: selected where the card accepts it, each file's refusal tolerated whatever the card
// answers, no line for either, and each step done also when it gives no record.
TEST(DownloadEngine, ReadsTheMasterFileToleratingARefusedFile)
{
    CardInReader reader(testsupport::cardWithForcedAnswers({{selectEF(0x0005), {0x69, 0x82}}}));
    testsupport::RecordingObserver observer;
    Bytes records;

    const auto commands = download(reader, merlocard::download::masterFile(), observer, records);

    testsupport::expectDownloadOf(records, reader.card(), {{0x0002, false}});
    EXPECT_THAT(commands, ElementsAre((Bytes{0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00}), selectEF(0x0002),
                                      (Bytes{0x00, 0xB0, 0x00, 0x00, 0x19}), selectEF(0x0005)));
    EXPECT_TRUE(observer.started.empty());
    ASSERT_EQ(observer.done.size(), 2u);
    EXPECT_EQ(observer.done[1].fid, (Bytes{0x00, 0x05}));
    EXPECT_EQ(observer.done[1].application, merlocard::Application::MASTER_FILE);
    EXPECT_EQ(observer.added, records);
}

} // namespace

/*
 * Checks how DriverCard works out the previous download time from the last-download stamps of its
 * applications. The parameterised suite sets each application's stamp on the simulated card. It
 * expects the later stamp, counting only stamps on or after the card's issue date, once a download
 * has run, and nothing before that. Two more tests check that the stamps are read inside the
 * download's single transaction and that the value survives a later stamp. They also check that a
 * card lacking the stamp file still downloads.
 */
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CardIdentity.h"
#include "DriverCard.h"
#include "PcscDouble.h"
#include "support/CardInReader.h"
#include "support/RecordingObserver.h"

namespace {

using namespace std::chrono;
using merlocard::DriverCard;
using testing::ElementsAre;
using testsupport::Bytes;
using testsupport::CardInReader;
using testsupport::commandsSent;
using testsupport::RecordingObserver;
using testsupport::selectEF;

namespace identity = simcard::identity;

constexpr std::uint32_t ISSUED = identity::CARD_ISSUE_DATE;
// LATER is 400 days after issue and LATEST one hour after that, so each case's ordering is
// unambiguous.
constexpr std::uint32_t LATER = ISSUED + 400 * identity::SECONDS_PER_DAY;
constexpr std::uint32_t LATEST = LATER + 3600;

struct PreviousCase {
    std::string name;
    simcard::Profile profile;
    std::optional<std::uint32_t> g1Stamp; // the simulated card's own when unset
    // The second application's stamp, also left to the simulated card when unset; an unset
    // expected value means no previous download.
    std::optional<std::uint32_t> g2Stamp;
    std::optional<std::uint32_t> expected;
};

void PrintTo(const PreviousCase& c, std::ostream* os)
{
    *os << c.name;
}

// Converts a stamp in seconds to a time point, keeping unset as unset so it compares directly with
// previousDownload().
std::optional<sys_seconds> cardTime(std::optional<std::uint32_t> time)
{
    if (!time) {
        return std::nullopt;
    }
    return sys_seconds{seconds{*time}};
}

class PreviousDownload : public testing::TestWithParam<PreviousCase> {};

TEST_P(PreviousDownload, IsTheLaterOfTheApplicationsTimesAfterTheIssueDate)
{
    simcard::Options options;
    options.profile = GetParam().profile;
    options.lastDownload = GetParam().g1Stamp;
    options.g2LastDownload = GetParam().g2Stamp;
    CardInReader reader(options);
    RecordingObserver observer;
    DriverCard card(reader.connect(), observer);
    // Nothing is known before a download has read the stamps.
    EXPECT_EQ(card.previousDownload(), std::nullopt);
    card.downloadESMData();
    EXPECT_EQ(card.previousDownload(), cardTime(GetParam().expected));
    // The observer is told once, with the same value.
    EXPECT_THAT(observer.previousDownloads, ElementsAre(cardTime(GetParam().expected)));
}

INSTANTIATE_TEST_SUITE_P(
    Cards, PreviousDownload,
    testing::Values(
        PreviousCase{"FirstGeneration", simcard::Profile::G1, LATER, std::nullopt, LATER},
        PreviousCase{"FirstGenerationNeverDownloaded", simcard::Profile::G1, 0, std::nullopt, std::nullopt},
        PreviousCase{"FirstGenerationStampedBeforeItsIssue", simcard::Profile::G1, ISSUED - 1, std::nullopt,
                     std::nullopt},
        PreviousCase{"FirstGenerationStampedOnItsIssue", simcard::Profile::G1, ISSUED, std::nullopt, ISSUED},
        // A first-generation tool or vehicle unit stamps DF Tachograph alone.
        PreviousCase{"SecondGenerationLaterInTheFirstApplication", simcard::Profile::G2_V2, std::nullopt,
                     std::nullopt, identity::LAST_CARD_DOWNLOAD},
        PreviousCase{"SecondGenerationLaterInTheSecondApplication", simcard::Profile::G2_V1, LATER, LATEST, LATEST},
        PreviousCase{"SecondGenerationOnlyInTheSecondApplication", simcard::Profile::G2_V2, 0, LATER, LATER},
        PreviousCase{"SecondGenerationNeverDownloaded", simcard::Profile::G2_V2, 0, 0, std::nullopt}),
    [](const testing::TestParamInfo<PreviousCase>& info) { return info.param.name; });

TEST(PreviousDownload, IsReadInTheDownloadsOwnTransactionAndOutlivesTheStamp)
{
    simcard::Options options;
    options.profile = simcard::Profile::G2_V2;
    CardInReader reader(options);
    merlocard::DownloadObserver quiet;
    DriverCard card(reader.connect(), quiet);
    const std::size_t transactionsBefore = pcsc_double::countOf("SCardBeginTransaction");
    card.downloadESMData();
    // The download opens exactly one transaction, and the stamp file is selected once per
    // application within it.
    EXPECT_EQ(pcsc_double::countOf("SCardBeginTransaction"), transactionsBefore + 1);
    const auto commands = commandsSent();
    EXPECT_EQ(std::ranges::count(commands, selectEF(0x050E)), 2);
    card.updateLastDownloadTime();
    // Stamping afterwards leaves previousDownload at the value read before the stamp.
    EXPECT_EQ(card.previousDownload(), sys_seconds{seconds{identity::LAST_CARD_DOWNLOAD}});
}

TEST(PreviousDownload, OfACardLackingTheFileIsUnknownAndTheDownloadGoesOn)
{
    // The stamp file is refused with the missing-file answer.
    CardInReader reader(testsupport::cardWithForcedAnswers({{selectEF(0x050E), {0x6A, 0x82}}}));
    merlocard::DownloadObserver quiet;
    DriverCard card(reader.connect(), quiet);
    EXPECT_FALSE(card.downloadESMData().empty());
    EXPECT_EQ(card.previousDownload(), std::nullopt);
}

} // namespace

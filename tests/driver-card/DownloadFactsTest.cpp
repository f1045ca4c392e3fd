/*
 * Tests `downloadFacts`, which reads a card download file and gives three facts taken from the
 * newest application in it. These are whether it is second generation, the driver identification
 * from EF 0520 with card number, issuing state and expiry, and the activity period from EF 0504. A
 * file that is truncated, lacks the identification, or is not a card download at all throws
 * `NotACardDownload`. Files are built from a simulated card's records with `carddownload`.
 */
#include <chrono>
#include <cstdint>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CardDownload.h"
#include "CardIdentity.h"
#include "SimulatedDriverCard.h"
#include "downloadFacts.h"

namespace {

using namespace std::chrono;
using merlocard::downloadFacts;
using merlocard::NotACardDownload;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t DAY = 86400;

sys_seconds at(std::uint32_t cardTime)
{
    // Card times are seconds since 1970, as in the activity records.
    return sys_seconds{seconds{cardTime}};
}

// Fixed card number and expiry so the parsed identification can be compared.
simcard::Options cardOf(simcard::Profile profile)
{
    simcard::Options options;
    options.profile = profile;
    options.cardNumber = "D000009876543210";
    options.expiryDate = 1'800'000'000;
    return options;
}

TEST(DownloadFacts, OfAFirstGenerationDownloadComeFromItsFirstApplication)
{
    auto options = cardOf(simcard::Profile::G1);
    // Integer division floors the start to a midnight, so 30 days end at start + 29 × 86400.
    options.activityDays = simcard::ActivityDays{1'760'000'000 / DAY * DAY, 30};
    simcard::SimulatedDriverCard card(options);
    const auto facts = downloadFacts(carddownload::fileOf(carddownload::downloadRecords(card)));
    EXPECT_FALSE(facts.secondGeneration);
    EXPECT_EQ(facts.driver.getCardNum(), "D000009876543210");
    EXPECT_EQ(facts.driver.getIssuingMemberState(), simcard::identity::ISSUING_NATION);
    EXPECT_EQ(facts.driver.getExpiryDate(), at(1'800'000'000));
    ASSERT_TRUE(facts.period);
    EXPECT_EQ(facts.period->oldest, at(1'760'000'000 / DAY * DAY));
    EXPECT_EQ(facts.period->newest, at(1'760'000'000 / DAY * DAY + 29 * DAY));
}

// Only the second application's records are changed here: the facts must be the newest application's.
TEST(DownloadFacts, OfASecondGenerationDownloadComeFromItsSecondApplication)
{
    simcard::SimulatedDriverCard card(cardOf(simcard::Profile::G2_V2));
    auto records = carddownload::downloadRecords(card);
    for (auto& record : records) {
        // In the identification, byte 1 is the first character of the card number, so changing it
        // to 'X' shows which application's record was read.
        if (record.appendix == 0x02 && record.fid == 0x0520) {
            record.value[1] = 'X';
        }
        if (record.appendix == 0x02 && record.fid == 0x0504) {
            // The activity file is replaced by zero pointers and a 16-byte buffer holding one
            // record whose previous length is 0, so both ends of the period are its one date.
            record.value = {0x00, 0x00, 0x00, 0x00};
            record.value.resize(4 + 16);
            record.value[4 + 3] = 16;                               // one record of 16 bytes
            record.value[4 + 4] = 0x68;                             // its date
            record.value[4 + 5] = 0xFD;
            record.value[4 + 6] = 0xA1;
            record.value[4 + 7] = 0x00;
        }
    }
    const auto facts = downloadFacts(carddownload::fileOf(records));
    EXPECT_TRUE(facts.secondGeneration);
    EXPECT_EQ(facts.driver.getCardNum(), "X000009876543210");
    ASSERT_TRUE(facts.period);
    EXPECT_EQ(facts.period->oldest, at(0x68FDA100));
    EXPECT_EQ(facts.period->newest, at(0x68FDA100));
}

TEST(DownloadFacts, WithoutActivityDataHaveNoPeriod)
{
    simcard::SimulatedDriverCard card(cardOf(simcard::Profile::G1));
    auto records = carddownload::downloadRecords(card);
    // Without an activity file the facts still parse; only the period is missing.
    std::erase_if(records, [](const auto& record) { return record.fid == 0x0504; });
    EXPECT_FALSE(downloadFacts(carddownload::fileOf(records)).period);
}

TEST(DownloadFacts, RefuseWhatIsNoCardDownload)
{
    simcard::SimulatedDriverCard card(cardOf(simcard::Profile::G1));
    auto records = carddownload::downloadRecords(card);
    Bytes cut = carddownload::fileOf(records);
    // Dropping the last byte truncates the last record.
    cut.pop_back();
    std::erase_if(records, [](const auto& record) { return record.fid == 0x0520; });
    const Bytes withoutIdentification = carddownload::fileOf(records);
    // Six bytes that are not laid out as card records.
    const Bytes vehicleUnitLike{0x76, 0x01, 0x00, 0x00, 0x12, 0x34};
    for (const Bytes& file : {cut, withoutIdentification, vehicleUnitLike}) {
        EXPECT_THROW(downloadFacts(file), NotACardDownload);
    }
}

} // namespace

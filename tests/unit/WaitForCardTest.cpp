/*
 * Tests waitForCard against the scripted PC/SC double. SetUp resets the double and scripts one
 * empty reader whose card answers every command with 90 00, and each test then changes the script
 * before making the call. Readers come from listReaders, so a test that edits the script
 * afterwards shows how waitForCard treats state that changed since the listing. The checks read
 * the double's recorded calls to see which PC/SC functions ran, with which arguments and how
 * often.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "Error.h"
#include "PcscDouble.h"
#include "listReaders.h"
#include "waitForCard.h"

namespace {

using namespace zizu_rav;

const std::vector<std::uint8_t> FRESH_ATR{0x3B, 0xD8, 0x13, 0x00};

class WaitForCard : public testing::Test {
protected:
    void SetUp() override
    {
        pcsc_double::reset();
        pcsc_double::script().readers = {{"Virtual Reader", SCARD_STATE_EMPTY, {}}};
        pcsc_double::script().card = [](const pcsc_double::Bytes&) { return pcsc_double::Bytes{0x90, 0x00}; };
    }
};

TEST_F(WaitForCard, SeesACardThatArrivesAfterTheListing)
{
    const auto readers = listReaders();
    ASSERT_EQ(readers.size(), 1u);
    int queries = 0;
    // The hook runs before each status query and the card appears only on the third, so
    // waitForCard must keep polling rather than trust the empty state it was listed with.
    pcsc_double::script().beforeStatusQuery = [&](pcsc_double::Script& script) {
        if (++queries == 3) {
            script.readers[0].eventState = SCARD_STATE_PRESENT;
            script.readers[0].atr = FRESH_ATR;
        }
    };
    const auto card = zizu_rav_merlo::waitForCard(readers[0]);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(queries, 3);
    EXPECT_EQ(card->atr(), FRESH_ATR);
    const auto connects = pcsc_double::callsOf("SCardConnect");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].text, "Virtual Reader");
    EXPECT_EQ(pcsc_double::callsOf("SCardGetStatusChange").back().args[1], 0u); // timeout 0
}

TEST_F(WaitForCard, CardFromAListingThatIsGoneStaysUsable)
{
    pcsc_double::script().readers[0].eventState = SCARD_STATE_PRESENT;
    // The vector from listReaders is a temporary that is gone after this statement, yet the card
    // must still work with the listing's context.
    const auto card = zizu_rav_merlo::waitForCard(listReaders().at(0));
    auto guard = card->beginTransaction();
    EXPECT_EQ(card->transmit(CommandApdu{0x00, 0xA4, 0x00, 0x00, CommandApdu::NO_LE, {}}).sw1, 0x90);
    // A zero release count, together with the working transaction and transmit, shows the card
    // still holds a live context.
    EXPECT_EQ(pcsc_double::countOf("SCardReleaseContext"), 0u);
}

TEST_F(WaitForCard, ReaderWithoutAContextIsRefused)
{
    // A Reader built with a null context is rejected before any status query reaches the double.
    EXPECT_THROW(zizu_rav_merlo::waitForCard(Reader(nullptr, "Virtual Reader", {}, {})), std::invalid_argument);
    EXPECT_EQ(pcsc_double::countOf("SCardGetStatusChange"), 0u);
}

TEST_F(WaitForCard, EndsWithTheErrorWhenTheReaderDisappears)
{
    const auto readers = listReaders();
    // With the script's readers cleared after the listing, the next status query finds no reader,
    // so the call throws and never connects.
    pcsc_double::script().readers.clear();
    EXPECT_THROW(zizu_rav_merlo::waitForCard(readers[0]), ScardError);
    EXPECT_EQ(pcsc_double::countOf("SCardConnect"), 0u);
}

TEST_F(WaitForCard, EndsWhenTheServiceStops)
{
    const auto readers = listReaders();
    // The first status query succeeds, so the stopped service is only seen on the second poll.
    pcsc_double::script().nextResults["SCardGetStatusChange"] = {SCARD_S_SUCCESS, SCARD_E_SERVICE_STOPPED};
    EXPECT_THROW(zizu_rav_merlo::waitForCard(readers[0]), ScardServiceNotRunningError);
}

} // namespace

/*
 * Drives SmartCard against a scripted PC/SC double: each test edits pcsc_double::script() before
 * connect() and then checks the calls the double logged. Connection tests cover protocol choice,
 * disconnects on failure and on destruction, and context lifetime; feature tests check how the
 * reader's tag-length-value feature list yields the control codes for keypad verification;
 * transaction tests check that transmitting needs an open guard and that ending one never throws.
 */
#include <stdexcept>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <reader.h>

#include "CardFixture.h"
#include "Error.h"

namespace {

using namespace zizu_rav;
using testing::MatchesRegex;
using Bytes = pcsc_double::Bytes;

class Connection : public ScriptedCardTest {};

TEST_F(Connection, ConnectsSharedWithT0OrT1)
{
    const auto card = connect();
    const auto connects = pcsc_double::callsOf("SCardConnect");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].text, "Test Reader 00 00");
    // Shared access with either T=0 or T=1 accepted leaves the choice to the reader; the default
    // script then settles on T=1.
    EXPECT_EQ(connects[0].args,
              (std::vector<std::uint64_t>{0x1001, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, 0, 0}));
    EXPECT_EQ(card->getProtocol(), SmartCard::Protocol::T1);
    EXPECT_EQ(card->atr(), (Bytes{0x3B, 0x02}));
}

TEST_F(Connection, ProtocolOneIsT0)
{
    pcsc_double::script().activeProtocol = SCARD_PROTOCOL_T0;
    EXPECT_EQ(connect()->getProtocol(), SmartCard::Protocol::T0);
}

TEST_F(Connection, UnknownProtocolIsRefusedAndTheCardDisconnected)
{
    // Protocol 4 is neither T=0 nor T=1, so the connection that already succeeded must be closed
    // with SCARD_LEAVE_CARD before the error escapes.
    pcsc_double::script().activeProtocol = 4;
    try {
        connect();
        FAIL() << "no exception";
    } catch (const Error& error) {
        EXPECT_THAT(error.what(), MatchesRegex("Invalid card protocol: 4 in src/SmartCard\\.cpp:[0-9]+:convertToSmartCardProtocol"));
    }
    const auto disconnects = pcsc_double::callsOf("SCardDisconnect");
    ASSERT_EQ(disconnects.size(), 1u);
    EXPECT_EQ(disconnects[0].args, (std::vector<std::uint64_t>{0x2002, SCARD_LEAVE_CARD}));
}

TEST_F(Connection, NoCardIsReportedAndNothingIsLeftOpen)
{
    // Without a card SCardConnect itself fails, so no handle exists and no disconnect may follow.
    pcsc_double::script().card = nullptr;
    try {
        connect();
        FAIL() << "no exception";
    } catch (const ScardNoCardError& error) {
        EXPECT_THAT(error.what(), MatchesRegex("SCardConnect returned 0x8010000c in src/SmartCard\\.cpp:[0-9]+:connectToCard"));
    }
    EXPECT_EQ(pcsc_double::countOf("SCardDisconnect"), 0u);
}

TEST_F(Connection, DestroyingTheCardDisconnectsLeavingTheCard)
{
    connect().reset();
    const auto disconnects = pcsc_double::callsOf("SCardDisconnect");
    ASSERT_EQ(disconnects.size(), 1u);
    EXPECT_EQ(disconnects[0].args, (std::vector<std::uint64_t>{0x2002, SCARD_LEAVE_CARD}));
}

TEST_F(Connection, CardKeepsItsContextUntilItIsDisconnected)
{
    // The card is the only owner of this context, so releasing it must come after the disconnect;
    // the last two logged calls show that order.
    auto card = std::make_unique<SmartCard>(std::make_shared<Context>(), "Test Reader 00 00", Bytes{0x3B, 0x02});
    {
        auto guard = card->beginTransaction();
        EXPECT_EQ(card->transmit(CommandApdu{0x00, 0xA4, 0x00, 0x00, CommandApdu::NO_LE, {}}).sw1, 0x90);
    }
    EXPECT_EQ(pcsc_double::countOf("SCardReleaseContext"), 0u);
    card.reset();
    const auto& log = pcsc_double::calls();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].function, "SCardDisconnect");
    EXPECT_EQ(log.back().function, "SCardReleaseContext");
}

TEST_F(Connection, EmptyContextIsRefusedBeforeConnecting)
{
    EXPECT_THROW(SmartCard(nullptr, "Test Reader 00 00", Bytes{0x3B, 0x02}), std::invalid_argument);
    EXPECT_EQ(pcsc_double::countOf("SCardConnect"), 0u);
}

TEST_F(Connection, AsksTheReaderForItsFeatures)
{
    connect();
    const auto controls = pcsc_double::callsOf("SCardControl");
    ASSERT_EQ(controls.size(), 1u);
    // Connecting sends exactly one control request, with no input bytes and room for at most 256
    // answer bytes.
    EXPECT_EQ(controls[0].args, (std::vector<std::uint64_t>{0x2002, 0x42000D48, 0, 256, 0}));
}

class Features : public ScriptedCardTest {
protected:
    // The control code used for a keypad verification on a reader with this feature list.
    std::uint64_t verifyCodeWith(const Bytes& featureList, std::optional<DWORD> reportedLength = std::nullopt)
    {
        // Only the feature request gets the list; every other code answers 90 00, so the
        // verification succeeds whatever code it uses.
        pcsc_double::script().control = [featureList](DWORD code, const Bytes&) -> std::optional<Bytes> {
            if (code == CM_IOCTL_GET_FEATURE_REQUEST) {
                return featureList;
            }
            return Bytes{0x90, 0x00};
        };
        // Overrides the length the double claims to return, to test that the walk is bounded by
        // the buffer rather than by that count.
        if (reportedLength) {
            pcsc_double::script().reportedControlLengths = {*reportedLength};
        }
        auto card = connect();
        auto guard = card->beginTransaction();
        card->transmitCTL(CommandApdu{0x00, 0x20, 0x00, 0x00, CommandApdu::NO_LE, {0x31, 0x32}}, 0x0409, 4);
        // Call 0 is the feature request made during connect, so call 1 is the verification and its
        // second argument the control code.
        return pcsc_double::callsOf("SCardControl").at(1).args[1];
    }
};

// With the default script no usable feature list arrives, so no pin pad is reported and
// transmitCTL finds no verification code.
TEST_F(Features, FailedFeatureRequestLeavesNoPinPad)
{
    auto card = connect();
    EXPECT_FALSE(card->readerHasPinPad());
    auto guard = card->beginTransaction();
    EXPECT_THROW(card->transmitCTL(CommandApdu{0x00, 0x20, 0x00, 0x00, CommandApdu::NO_LE, {}}, 0, 4),
                 std::out_of_range);
}

// A feature list in tag, length, value form and the code the walk should pick from it; what names
// the case in failure output.
struct FeatureListCase {
    const char* what;
    Bytes list;
    std::uint64_t code;
};

class FeatureList : public Features, public testing::WithParamInterface<FeatureListCase> {};

TEST_P(FeatureList, GivesTheControlCode)
{
    EXPECT_EQ(verifyCodeWith(GetParam().list), GetParam().code) << GetParam().what;
}

// Values are read big-endian from at most four bytes, a shorter one filling the high bytes: 06 02
// AB CD gives 0xABCD0000. An entry running past the end stops the walk, so in the last case 01 04
// 00 00 is dropped and direct code 6 stays.
INSTANTIATE_TEST_SUITE_P(
    Lists, FeatureList,
    testing::Values(
        FeatureListCase{"direct", {0x06, 0x04, 0x42, 0x33, 0x00, 0x06}, 0x42330006},
        FeatureListCase{"length-0 entry is skipped over", {0x13, 0x00, 0x06, 0x04, 0x00, 0x00, 0x12, 0x34}, 0x1234},
        FeatureListCase{"later duplicate wins",
                        {0x06, 0x04, 0x00, 0x00, 0x00, 0x01, 0x06, 0x04, 0x00, 0x00, 0x00, 0x02},
                        2},
        FeatureListCase{"start preferred over direct",
                        {0x06, 0x04, 0x00, 0x00, 0x00, 0x06, 0x01, 0x04, 0x00, 0x00, 0x00, 0x01},
                        1},
        FeatureListCase{"short value fills the top bytes", {0x06, 0x02, 0xAB, 0xCD}, 0xABCD0000},
        FeatureListCase{"long value is read from its first 4 bytes",
                        {0x06, 0x06, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06},
                        0x01020304},
        FeatureListCase{"truncated entry ends the walk",
                        {0x06, 0x04, 0x00, 0x00, 0x00, 0x06, 0x01, 0x04, 0x00, 0x00},
                        6}));

TEST_F(Features, ReturnedCountIsNeverTrustedBeyondTheBuffer)
{
    // The first entry names code 7; zero-length 00 00 pairs follow up to offset 254, where a start
    // entry would need bytes 256 to 259. Getting 7 despite a claimed 100000 bytes shows the walk
    // stops at the buffer and never takes that entry.
    Bytes list(256, 0x00);
    list[0] = 0x06;
    list[1] = 0x04;
    list[5] = 0x07;
    list[254] = 0x01; // an entry whose value would lie past the buffer
    list[255] = 0x04;
    EXPECT_EQ(verifyCodeWith(list, 100000), 7u);
}

TEST_F(Features, TruncatedEntryKeepsEarlierEntriesOnly)
{
    // The 12-tagged entry parses but is no keypad feature, and the 06 entry has one of its four
    // value bytes, so nothing usable remains.
    pcsc_double::script().control = [](DWORD, const Bytes&) -> std::optional<Bytes> {
        return Bytes{0x12, 0x04, 0x00, 0x00, 0x00, 0x01, 0x06, 0x04, 0x00};
    };
    EXPECT_FALSE(connect()->readerHasPinPad());
}

class PinPad : public ScriptedCardTest, public testing::WithParamInterface<std::pair<Bytes, bool>> {};

TEST_P(PinPad, MeansStartOrDirect)
{
    const auto& [list, pinPad] = GetParam();
    pcsc_double::script().control = [list](DWORD, const Bytes&) -> std::optional<Bytes> { return list; };
    EXPECT_EQ(connect()->readerHasPinPad(), pinPad);
}

INSTANTIATE_TEST_SUITE_P(FeatureLists, PinPad,
                         testing::Values(std::pair{Bytes{0x01, 0x04, 0, 0, 0, 1}, true},
                                         std::pair{Bytes{0x06, 0x04, 0, 0, 0, 1}, true},
                                         std::pair{Bytes{0x02, 0x04, 0, 0, 0, 1}, false},
                                         std::pair{Bytes{0x12, 0x04, 0, 0, 0, 1}, false}));

class KeypadVerification : public ScriptedCardTest {
protected:
    void offer(const Bytes& featureList, const Bytes& verifyAnswer, const Bytes& finishAnswer = {})
    {
        // 0x3136 is the finish code listed in one test; the feature request gets the list and any
        // other code the verify answer.
        pcsc_double::script().control = [=](DWORD code, const Bytes&) -> std::optional<Bytes> {
            switch (code) {
            case CM_IOCTL_GET_FEATURE_REQUEST:
                return featureList;
            case 0x3136:
                return finishAnswer;
            default:
                return verifyAnswer;
            }
        };
    }
};

TEST_F(KeypadVerification, SendsThePinVerifyBlock)
{
    // Value 00 31 35 10 gives code 0x313510. The block ends with the APDU and carries language id
    // 0x0409 as bytes 09 04; all 25 bytes are pinned so any layout change fails here.
    offer({0x06, 0x04, 0x00, 0x31, 0x35, 0x10}, {0x90, 0x00});
    auto card = connect();
    auto guard = card->beginTransaction();
    const auto response = card->transmitCTL(CommandApdu{0x00, 0x20, 0x00, 0x01, 0x00, {}}, 0x0409, 4);
    EXPECT_EQ(response.toBytes(), (Bytes{0x90, 0x00}));
    const auto verify = pcsc_double::callsOf("SCardControl").at(1);
    EXPECT_EQ(verify.args, (std::vector<std::uint64_t>{0x2002, 0x313510, 25, 258, 258}));
    EXPECT_EQ(verify.data, (Bytes{0x5A, 0x5A, 0x02, 0x00, 0x00, 0x0C, 0x04, 0x02, 0xFF, 0x09, 0x04, 0x00, 0x00,
                                  0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x01, 0x00, 0x00}));
}

TEST_F(KeypadVerification, FinishFollowsAndItsAnswerIsReturned)
{
    // Listing start 0x3135 and finish 0x3136 makes verification two control calls, and the finish
    // answer 63 C2, not the empty start answer, becomes the response.
    offer({0x01, 0x04, 0x00, 0x00, 0x31, 0x35, 0x02, 0x04, 0x00, 0x00, 0x31, 0x36}, {}, {0x63, 0xC2});
    auto card = connect();
    auto guard = card->beginTransaction();
    const auto response = card->transmitCTL(CommandApdu{0x00, 0x20, 0x00, 0x01, CommandApdu::NO_LE, {}}, 0, 4);
    EXPECT_EQ(response.toBytes(), (Bytes{0x63, 0xC2}));
    const auto controls = pcsc_double::callsOf("SCardControl");
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_EQ(controls[1].args[1], 0x3135u);
    EXPECT_EQ(controls[2].args, (std::vector<std::uint64_t>{0x2002, 0x3136, 0, 258, 258}));
}

TEST_F(KeypadVerification, MoreDataStatusIsReturnedWithoutGetResponse)
{
    // 61 10 from a keypad verification is handed back unchanged; no GET RESPONSE follows through
    // SCardTransmit.
    offer({0x06, 0x04, 0x00, 0x00, 0x31, 0x35}, {0x61, 0x10});
    auto card = connect();
    auto guard = card->beginTransaction();
    const auto response = card->transmitCTL(CommandApdu{0x00, 0x20, 0x00, 0x01, CommandApdu::NO_LE, {}}, 0, 4);
    EXPECT_EQ(response.sw1, 0x61);
    EXPECT_EQ(pcsc_double::countOf("SCardTransmit"), 0u);
}

TEST_F(KeypadVerification, RefusedOutsideATransactionWithoutAnyControlCall)
{
    offer({0x06, 0x04, 0x00, 0x00, 0x31, 0x35}, {0x90, 0x00});
    auto card = connect();
    try {
        card->transmitCTL(CommandApdu{0x00, 0x20, 0x00, 0x01, CommandApdu::NO_LE, {}}, 0, 4);
        FAIL() << "no exception";
    } catch (const std::logic_error& error) {
        EXPECT_THAT(error.what(), MatchesRegex("Call SmartCard::transmit\\(\\) inside a transaction in src/SmartCard\\.cpp:[0-9]+:transmitCTL"));
    }
    // The one control call is the feature request from connect: the transaction check comes before
    // anything is sent.
    EXPECT_EQ(pcsc_double::countOf("SCardControl"), 1u);
}

class Transactions : public ScriptedCardTest {};

TEST_F(Transactions, GuardOpensAndEndsLeavingTheCard)
{
    auto card = connect();
    {
        auto guard = card->beginTransaction();
        card->transmit(CommandApdu{0x00, 0xA4, 0x00, 0x00, CommandApdu::NO_LE, {}});
    }
    // Begin and end both use the card handle, and ending takes no action on the card; after the
    // guard is gone transmit is refused.
    EXPECT_EQ(pcsc_double::callsOf("SCardBeginTransaction").at(0).args, (std::vector<std::uint64_t>{0x2002}));
    EXPECT_EQ(pcsc_double::callsOf("SCardEndTransaction").at(0).args,
              (std::vector<std::uint64_t>{0x2002, SCARD_LEAVE_CARD}));
    EXPECT_THROW(card->transmit(CommandApdu{0x00, 0xA4, 0x00, 0x00, CommandApdu::NO_LE, {}}), std::logic_error);
}

TEST_F(Transactions, FailedEndIsSwallowedAndTheFlagCleared)
{
    // A failing end must not throw from the guard's destructor, yet the card still counts as
    // outside the transaction, so transmit is refused before reaching PC/SC.
    pcsc_double::script().nextResults["SCardEndTransaction"] = {SCARD_W_REMOVED_CARD};
    auto card = connect();
    EXPECT_NO_THROW({ auto guard = card->beginTransaction(); });
    EXPECT_THROW(card->transmit(CommandApdu{0x00, 0xA4, 0x00, 0x00, CommandApdu::NO_LE, {}}), std::logic_error);
    EXPECT_EQ(pcsc_double::countOf("SCardTransmit"), 0u);
}

TEST_F(Transactions, RefusedBeginLeavesNoTransaction)
{
    // When begin fails no guard exists, so nothing is ended and transmit stays refused.
    pcsc_double::script().nextResults["SCardBeginTransaction"] = {SCARD_E_NOT_TRANSACTED};
    auto card = connect();
    try {
        auto guard = card->beginTransaction();
        FAIL() << "no exception";
    } catch (const ScardTransactionFailedError& error) {
        EXPECT_THAT(error.what(), MatchesRegex("SCardBeginTransaction returned 0x80100016 in src/SmartCard\\.cpp:[0-9]+:beginTransaction"));
    }
    EXPECT_THROW(card->transmit(CommandApdu{0x00, 0xA4, 0x00, 0x00, CommandApdu::NO_LE, {}}), std::logic_error);
    EXPECT_EQ(pcsc_double::countOf("SCardEndTransaction"), 0u);
}

} // namespace

/*
 * Pins down how CommandApdu and ResponseApdu encode to short-form bytes and how
 * SmartCard::transmit treats card replies, using the scripted PC/SC double of ScriptedCardTest.
 * The Exchange fixture queues one answer, connects, opens a transaction and sends a READ BINARY
 * with Le 0x10. Its helpers return either the parsed response or the message of the Error thrown.
 * The tests cover which SW1 values come back and which raise errors, the exact SCardTransmit
 * arguments, and how 61 xx replies are followed by GET RESPONSE commands whose data is
 * concatenated and bounded.
 */
#include <algorithm>
#include <stdexcept>
#include <string>
#include <tuple>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CardFixture.h"
#include "Error.h"
#include "utils.h"

namespace {

using namespace zizu_rav;
using Bytes = std::vector<std::uint8_t>;
using testing::HasSubstr;
using testing::MatchesRegex;

// NO_LE drops the Le byte, and Le 256 and Le 0 both encode as a trailing 0x00. Data is preceded by
// its one-byte Lc, and Le follows the data when both are present, as in 00 88 00 00 01 01 80.
TEST(CommandApduEncoding, ShortForms)
{
    const Bytes data255(255, 0xAA);
    // Made at its full size: GCC 12 at -O2 misreads an insert after a five-byte vector (-Warray-bounds).
    Bytes withData255(5 + 255, 0xAA);
    // Writes the header with Lc 0xFF over the first five bytes, leaving the 255 data bytes of 0xAA
    // behind it.
    std::copy_n(Bytes{0x00, 0xD6, 0x00, 0x00, 0xFF}.begin(), 5, withData255.begin());
    const std::vector<std::pair<CommandApdu, Bytes>> cases{
        {{0x00, 0xB0, 0x00, 0x00, CommandApdu::NO_LE, {}}, {0x00, 0xB0, 0x00, 0x00}},
        {{0x00, 0xB0, 0x00, 0x00, 4, {}}, {0x00, 0xB0, 0x00, 0x00, 0x04}},
        {{0x00, 0xB0, 0x00, 0x00, 256, {}}, {0x00, 0xB0, 0x00, 0x00, 0x00}},
        {{0x00, 0xB0, 0x00, 0x00, 0, {}}, {0x00, 0xB0, 0x00, 0x00, 0x00}},
        {{0x00, 0xA4, 0x02, 0x0C, CommandApdu::NO_LE, {0x05, 0x20}}, {0x00, 0xA4, 0x02, 0x0C, 0x02, 0x05, 0x20}},
        {{0x00, 0x88, 0x00, 0x00, 0x80, {0x01}}, {0x00, 0x88, 0x00, 0x00, 0x01, 0x01, 0x80}},
        {{0x00, 0xD6, 0x00, 0x00, CommandApdu::NO_LE, data255}, withData255},
    };
    for (const auto& [command, bytes] : cases) {
        EXPECT_EQ(command.toBytes(), bytes) << bytes2hexstr(bytes);
    }
}

TEST(CommandApduEncoding, RefusesWhatShortApdusCannotCarry)
{
    try {
        // 256 data bytes do not fit the one-byte Lc, and the chaining message wins over the
        // oversized Le 300; the second case shows that Le 257 is refused even with only one data
        // byte.
        CommandApdu{0x00, 0xD6, 0x00, 0x00, 300, Bytes(256, 0)}.toBytes();
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Command chaining not supported");
    }
    try {
        CommandApdu{0x00, 0xB0, 0x00, 0x00, 257, {0x01}}.toBytes();
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "LE larger than response size");
    }
}

TEST(ResponseApduEncoding, DataThenStatus)
{
    EXPECT_EQ((ResponseApdu{0x90, 0x00, {}}.toBytes()), APDU_RESPONSE_OK);
    EXPECT_EQ((ResponseApdu{0x6A, 0x82, {0x01, 0x02}}.toBytes()), (Bytes{0x01, 0x02, 0x6A, 0x82}));
}

class Exchange : public ScriptedCardTest {
protected:
    // Sets the protocol the double reports and makes answer the only queued reply. It holds a
    // transaction guard because transmit refuses to send outside one.
    ResponseApdu send(const Bytes& answer, DWORD protocol = SCARD_PROTOCOL_T1)
    {
        pcsc_double::script().activeProtocol = protocol;
        answers = {answer};
        auto card = connect();
        auto guard = card->beginTransaction();
        return card->transmit(CommandApdu{0x00, 0xB0, 0x00, 0x00, 0x10, {}});
    }

    // Only zizu_rav::Error is turned into its message; other exception types propagate to the
    // test.
    std::string failureOf(const Bytes& answer, DWORD protocol = SCARD_PROTOCOL_T1)
    {
        try {
            send(answer, protocol);
        } catch (const Error& error) {
            return error.what();
        }
        return "no Error";
    }
};

class AcceptedStatus : public Exchange, public testing::WithParamInterface<std::uint8_t> {};

TEST_P(AcceptedStatus, IsReturned)
{
    // The answer 01 xx 82 parses as one data byte, then SW1 equal to the parameter and SW2 0x82.
    const auto response = send({0x01, GetParam(), 0x82});
    EXPECT_EQ(response.sw1, GetParam());
    EXPECT_EQ(response.sw2, 0x82);
    EXPECT_EQ(response.data, (Bytes{0x01}));
}

INSTANTIATE_TEST_SUITE_P(Sw1, AcceptedStatus, testing::Values(0x63, 0x64, 0x67, 0x69, 0x6A, 0x90));

class RejectedStatus : public Exchange, public testing::WithParamInterface<std::tuple<std::uint8_t, DWORD>> {};

TEST_P(RejectedStatus, IsAnErrorNamingStatusAndProtocol)
{
    const auto [sw1, protocol] = GetParam();
    // The expected text is a regular expression, so the dot in the path is escaped and the line
    // number matches any digits; the protocol appears as its decimal value.
    const std::string expected = "Error response: '" + bytes2hexstr({sw1, 0x00}) + "', protocol "
        + std::to_string(protocol) + " in src/SmartCard\\.cpp:[0-9]+:toResponse";
    EXPECT_THAT(failureOf({sw1, 0x00}, protocol), MatchesRegex(expected));
}

INSTANTIATE_TEST_SUITE_P(Sw1AndProtocol, RejectedStatus,
                         testing::Combine(testing::Values(0x00, 0x62, 0x65, 0x66, 0x68, 0x6B, 0x6D, 0x6E, 0x6F, 0x91,
                                                          0xFF),
                                          testing::Values(SCARD_PROTOCOL_T0, SCARD_PROTOCOL_T1)));

TEST_F(Exchange, WrongLeIsAnError)
{
    // A single recorded command shows that a 6C reply is not resent with a corrected Le.
    EXPECT_THAT(failureOf({0x6C, 0x10}),
                MatchesRegex("Wrong LE length \\(SW1=0x6C\\) in response, please set LE in src/SmartCard\\.cpp:[0-9]+:toResponse"));
    EXPECT_EQ(sent.size(), 1u);
}

class TooShortAnswer : public Exchange, public testing::WithParamInterface<Bytes> {};

TEST_P(TooShortAnswer, IsInvalid)
{
    try {
        // send is called directly because the expected std::invalid_argument would not be caught
        // by failureOf.
        send(GetParam());
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Need at least 2 bytes for creating ResponseApdu");
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, TooShortAnswer, testing::Values(Bytes{}, Bytes{0x90}));

TEST_F(Exchange, ReportedLengthBeyondTheBufferIsAnError)
{
    // The double reports 259 received bytes, one more than the 258-byte receive buffer checked in
    // the next test.
    pcsc_double::script().reportedTransmitLengths = {259};
    EXPECT_THAT(failureOf({0x90, 0x00}),
                MatchesRegex("SCardTransmit: received more bytes than buffer size in src/SmartCard\\.cpp:[0-9]+:toResponse"));
}

TEST_F(Exchange, SendsWithTheConnectionsProtocolAndA258ByteBuffer)
{
    send({0x90, 0x00}, SCARD_PROTOCOL_T0);
    const auto transmits = pcsc_double::callsOf("SCardTransmit");
    ASSERT_EQ(transmits.size(), 1u);
    // The recorded arguments include the connection's protocol, the size of SCARD_IO_REQUEST, the
    // five command bytes and a receive length of 258, which is 256 data bytes plus SW1 SW2.
    EXPECT_EQ(transmits[0].args,
              (std::vector<std::uint64_t>{0x2002, SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST), 5, 0, 258}));
    EXPECT_EQ(transmits[0].data, (Bytes{0x00, 0xB0, 0x00, 0x00, 0x10}));
}

TEST_F(Exchange, RemovedCardIsReportedByTheTransmittingFunction)
{
    // A card function that returns no answer makes the double fail SCardTransmit, and the error
    // names transmitBytes rather than toResponse.
    pcsc_double::script().card = [](const Bytes&) { return std::optional<Bytes>{}; };
    try {
        send({});
        FAIL() << "no exception";
    } catch (const ScardCardRemovedError& error) {
        EXPECT_THAT(error.what(), MatchesRegex("SCardTransmit returned 0x80100069 in src/SmartCard\\.cpp:[0-9]+:transmitBytes"));
    }
}

TEST_F(Exchange, OutsideATransactionNothingIsSent)
{
    auto card = connect();
    try {
        card->transmit(CommandApdu{0x00, 0xB0, 0x00, 0x00, 0x10, {}});
        FAIL() << "no exception";
    } catch (const std::logic_error& error) {
        EXPECT_THAT(error.what(), MatchesRegex("Call SmartCard::transmit\\(\\) inside a transaction in src/SmartCard\\.cpp:[0-9]+:transmit"));
    }
    // The transaction check comes before any PC/SC call, so SCardTransmit is never reached.
    EXPECT_EQ(pcsc_double::countOf("SCardTransmit"), 0u);
}

TEST_F(Exchange, MoreDataIsCollectedWithGetResponse)
{
    // The first reply carries 20 bytes and 61 10, announcing 16 more. The GET RESPONSE takes SW2
    // 0x10 as its Le, and the final data is 20 bytes of 0x11 then 16 of 0x22, 36 = 0x24 in all.
    Bytes first(20, 0x11);
    first.insert(first.end(), {0x61, 0x10});
    Bytes second(16, 0x22);
    second.insert(second.end(), {0x90, 0x00});
    pcsc_double::script().activeProtocol = SCARD_PROTOCOL_T0;
    answers = {first, second};
    auto card = connect();
    auto guard = card->beginTransaction();
    const auto response = card->transmit(CommandApdu{0x80, 0xB0, 0x00, 0x00, 0x24, {}});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], (Bytes{0x00, 0xC0, 0x00, 0x00, 0x10}));
    Bytes expected(36, 0x22);
    std::fill_n(expected.begin(), 20, 0x11);
    EXPECT_EQ(response.data, expected);
    EXPECT_EQ(response.sw1, 0x90);
    EXPECT_EQ(response.sw2, 0x00);
}

TEST_F(Exchange, LongChainEndsWithNormalStatusWhateverTheLastReplySaid)
{
    // The opening 61 00 carries no data, then 50 replies of 100 bytes each repeat 61 00, and the
    // last reply carries one byte with 63 C1. That makes 52 commands and 5001 data bytes, and
    // data[100] is the first byte of part 1.
    answers = {{0x61, 0x00}};
    for (int i = 0; i < 50; ++i) {
        Bytes part(100, static_cast<std::uint8_t>(i));
        part.insert(part.end(), {0x61, 0x00});
        answers.push_back(part);
    }
    answers.push_back({0x07, 0x63, 0xC1});
    auto card = connect();
    auto guard = card->beginTransaction();
    const auto response = card->transmit(CommandApdu{0x00, 0xB0, 0x00, 0x00, 0x00, {}});
    EXPECT_EQ(sent.size(), 52u);
    EXPECT_EQ(sent[1], (Bytes{0x00, 0xC0, 0x00, 0x00, 0x00}));
    EXPECT_EQ(response.data.size(), 5001u);
    EXPECT_EQ(response.data[100], 1);
    EXPECT_EQ(response.data.back(), 0x07);
    EXPECT_EQ(response.toBytes().size(), 5003u);
    // The 63 C1 of the final reply is replaced by 90 00 in the returned status, and toBytes adds
    // those two bytes to the 5001.
    EXPECT_EQ(response.sw1, 0x90);
}

TEST_F(Exchange, FailureInTheChainDiscardsEverything)
{
    auto card = connect();
    // The data byte 01 from the first reply is dropped, and the 6D 00 of the GET RESPONSE becomes
    // the error.
    answers = {{0x01, 0x61, 0x02}, {0x6D, 0x00}};
    auto guard = card->beginTransaction();
    try {
        card->transmit(CommandApdu{0x00, 0xB0, 0x00, 0x00, 0x03, {}});
        FAIL() << "no exception";
    } catch (const Error& error) {
        EXPECT_THAT(error.what(), HasSubstr("Error response: '6d00'"));
    }
}

TEST_F(Exchange, EndlessMoreDataIsCutOffAfter64KiB)
{
    Bytes full(256, 0x55);
    full.insert(full.end(), {0x61, 0x00});
    // Replaces the fixture's queue with a card that always answers 256 bytes and 61 00, so the
    // answer passed to failureOf is never used.
    pcsc_double::script().card = [&](const Bytes& command) -> std::optional<Bytes> {
        sent.push_back(command);
        return full;
    };
    EXPECT_THAT(failureOf(full), MatchesRegex("GET RESPONSE: response data exceeds 65536 bytes in src/SmartCard\\.cpp:[0-9]+:getMoreResponseData"));
    // After the first reply and 255 GET RESPONSE replies the total is 256 * 256 = 65536, which is
    // still allowed; the 256th GET RESPONSE brings it to 65792, so 257 commands are sent.
    EXPECT_EQ(sent.size(), 257u);
}

TEST_F(Exchange, EndlessEmptyMoreDataIsCutOffAfter256Exchanges)
{
    pcsc_double::script().card = [&](const Bytes& command) -> std::optional<Bytes> {
        sent.push_back(command);
        return Bytes{0x61, 0x00};
    };
    // Every reply is a bare 61 00, so the data never grows and only the exchange count stops the
    // loop: one command plus 256 GET RESPONSE commands.
    EXPECT_THAT(failureOf({}), MatchesRegex("GET RESPONSE: still more data after 256 exchanges in src/SmartCard\\.cpp:[0-9]+:getMoreResponseData"));
    EXPECT_EQ(sent.size(), 257u);
}

} // namespace

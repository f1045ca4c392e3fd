/*
 * Tests the status-word helpers and two routines that talk to a scripted card,
 * transmitApduWithExpectedResponse and readDataLengthFromAsn1. Each card test loads its answer
 * into the fixture's answers, connects, opens a transaction and turns the result or the thrown
 * error into a string. sent holds the command bytes that reached the card, which shows whether a
 * command was refused before sending.
 */
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CardFixture.h"
#include "Error.h"
#include "utils.h"

namespace {

using namespace zizu_rav;
using Bytes = std::vector<std::uint8_t>;
using testing::MatchesRegex;

TEST(StatusWords, NormalProcessingIsExactly9000)
{
    // Only 90 00 counts; response data plays no part.
    EXPECT_TRUE(isNormalProcessing(ResponseApdu{0x90, 0x00, {0x01}}));
    EXPECT_FALSE(isNormalProcessing(ResponseApdu{0x90, 0x01, {}}));
    EXPECT_FALSE(isNormalProcessing(ResponseApdu{0x91, 0x00, {}}));
    EXPECT_FALSE(isNormalProcessing(ResponseApdu{0x6A, 0x82, {}}));
}

TEST(StatusWords, TextsNameBothBytesAndTheWholeResponse)
{
    const ResponseApdu response{0x6A, 0x0F, {0x01, 0xAB}};
    EXPECT_EQ(statusWordText(response), "SW1: 0x6a, SW2: 0x0f");
    // The bytes part is lowercase hex of the data followed by SW1 and SW2.
    EXPECT_EQ(statusWordAndBytesText(response), "SW1: 0x6a, SW2: 0x0f, bytes: 01ab6a0f");
}

class ExpectedResponse : public ScriptedCardTest {
protected:
    // Error text is returned as is, std::invalid_argument with a prefix and success as ok, so one
    // string compare covers every outcome.
    std::string outcome(const Bytes& command, const Bytes& answer)
    {
        answers = {answer};
        auto card = connect();
        auto guard = card->beginTransaction();
        try {
            transmitApduWithExpectedResponse(*card, command, APDU_RESPONSE_OK);
        } catch (const Error& error) {
            return error.what();
        } catch (const std::invalid_argument& error) {
            return std::string("invalid_argument: ") + error.what();
        }
        return "ok";
    }
};

TEST_F(ExpectedResponse, MatchingAnswerReturns)
{
    EXPECT_EQ(outcome({0x00, 0xA4, 0x00, 0x00}, {0x90, 0x00}), "ok");
}

struct AnswerCase {
    Bytes answer;
    std::string message; // a regular expression
};

class ExpectedResponseMismatch : public ExpectedResponse, public testing::WithParamInterface<AnswerCase> {};

TEST_P(ExpectedResponseMismatch, IsReported)
{
    EXPECT_THAT(outcome({0x00, 0xA4, 0x00, 0x00}, GetParam().answer), MatchesRegex(GetParam().message));
}

// The whole response is compared with the expected one, so data before 90 00 is a mismatch; 6D 00
// here gets the separate Error response text instead.
INSTANTIATE_TEST_SUITE_P(
    Answers, ExpectedResponseMismatch,
    testing::Values(
        AnswerCase{{0xAB, 0xCD, 0x90, 0x00},
                   "transmitApduWithExpectedResponse\\(\\): Unexpected response to command '00a40000' - expected "
                   "'9000', got 'abcd9000' in src/utils\\.cpp:[0-9]+:transmitApduWithExpectedResponse"},
        AnswerCase{{0x6A, 0x82}, ".*got '6a82' in .*"},
        AnswerCase{{0x6D, 0x00}, "Error response: '6d00'.*"}));

class ExpectedResponseByteForm : public ExpectedResponse, public testing::WithParamInterface<Bytes> {};

// Each ISO/IEC 7816-4 short case goes out exactly as written: nothing is dropped, moved or recomputed.
TEST_P(ExpectedResponseByteForm, SendsTheCommandAsWritten)
{
    EXPECT_EQ(outcome(GetParam(), {0x90, 0x00}), "ok");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    ShortCases, ExpectedResponseByteForm,
    testing::Values(Bytes{0x00, 0xA4, 0x00, 0x00},                         // header only
                    Bytes{0x00, 0xB0, 0x00, 0x00, 0x04},                   // header and Le
                    Bytes{0x00, 0xB0, 0x00, 0x00, 0x00},                   // Le 256
                    Bytes{0x00, 0xA4, 0x04, 0x0C, 0x02, 0x3F, 0x00},       // header, Lc and data
                    Bytes{0x00, 0xB0, 0x00, 0x00, 0x01, 0x00, 0x10},       // header, Lc, data and Le
                    Bytes{0x00, 0xD6, 0x00, 0x00, 0x02, 0x11, 0x22, 0x33}, // Le is not taken for data
                    Bytes{0x00, 0x88, 0x00, 0x00, 0x01, 0x01, 0x00}));     // Le 256 after data

struct MalformedCase {
    Bytes command;
    std::string message;
};

class ExpectedResponseMalformed : public ExpectedResponse, public testing::WithParamInterface<MalformedCase> {};

TEST_P(ExpectedResponseMalformed, IsRefusedBeforeSending)
{
    EXPECT_EQ(outcome(GetParam().command, {0x90, 0x00}), "invalid_argument: " + GetParam().message);
    EXPECT_TRUE(sent.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ExpectedResponseMalformed,
    testing::Values(MalformedCase{{0x00, 0xB0, 0x00}, "Command APDU must have > 3 bytes"},
                    MalformedCase{{}, "Command APDU must have > 3 bytes"},
                    MalformedCase{{0x00, 0xA4, 0x04, 0x0C, 0x05, 0x3F, 0x00},
                                  "Command APDU size 7 does not match Lc 5 (expected 10 or 11 bytes)"},
                    MalformedCase{{0x00, 0xD6, 0x00, 0x00, 0x01, 0x11, 0x22, 0x33},
                                  "Command APDU size 8 does not match Lc 1 (expected 6 or 7 bytes)"},
                    MalformedCase{{0x00, 0xA4, 0x04, 0x0C, 0x00, 0x3F, 0x00},
                                  "Command APDU size 7 has Lc 0: command data needs Lc 1 to 255"},
                    MalformedCase{{0x00, 0xA4, 0x04, 0x0C, 0x00, 0x3F},
                                  "Command APDU size 6 has Lc 0: command data needs Lc 1 to 255"}));

class DerLength : public ScriptedCardTest, public testing::WithParamInterface<AnswerCase> {
protected:
    // Same pattern as ExpectedResponse::outcome, but a success gives the computed length as a
    // decimal string.
    std::string outcome(const Bytes& answer)
    {
        answers = {answer};
        auto card = connect();
        auto guard = card->beginTransaction();
        try {
            return std::to_string(readDataLengthFromAsn1(*card));
        } catch (const Error& error) {
            return error.what();
        }
    }
};

TEST_P(DerLength, BoundsAndHeaderChecks)
{
    EXPECT_THAT(outcome(GetParam().answer), MatchesRegex(GetParam().message));
    ASSERT_EQ(sent.size(), 1u);
    // Only the 4-byte header is read, by READ BINARY from offset 0.
    EXPECT_EQ(sent[0], (Bytes{0x00, 0xB0, 0x00, 0x00, 0x04}));
}

// Location tail every readDataLengthFromAsn1 error ends with.
const std::string DER_SUFFIX = " in src/utils\\.cpp:[0-9]+:readDataLengthFromAsn1";

// The result is the DER length plus the 4 header bytes: 00 7C is 124, giving 128; 0E FC is 3836,
// giving 3840. Totals 127 and 3841 are refused, so 128 to 3840 is the accepted range. The last two
// answer bytes are the status word, so in 30 82 01 00 99 6A 82 the data is 30 82 01 00 99, giving
// 256 + 4 = 260, while 6A 82 alone leaves 0 data bytes and 30 82 01 90 00 leaves 3.
INSTANTIATE_TEST_SUITE_P(
    Headers, DerLength,
    testing::Values(
        AnswerCase{{0x30, 0x82, 0x00, 0x7C, 0x90, 0x00}, "128"},
        AnswerCase{{0x30, 0x82, 0x0E, 0xFC, 0x90, 0x00}, "3840"},
        AnswerCase{{0x30, 0x82, 0x00, 0x7B, 0x90, 0x00},
                   "readDataLengthFromAsn1\\(\\): Unexpected data length in DER header: 127" + DER_SUFFIX},
        AnswerCase{{0x30, 0x82, 0x0E, 0xFD, 0x90, 0x00},
                   "readDataLengthFromAsn1\\(\\): Unexpected data length in DER header: 3841" + DER_SUFFIX},
        AnswerCase{{0x30, 0x81, 0x00, 0x7C, 0x90, 0x00},
                   "readDataLengthFromAsn1\\(\\): Second byte must be two-byte length indicator \\(0x82\\), but is 0x81"
                       + DER_SUFFIX},
        AnswerCase{{0x31, 0x82, 0x00, 0x7C, 0x90, 0x00},
                   "readDataLengthFromAsn1\\(\\): First byte must be SEQUENCE \\(0x30\\), but is 0x31" + DER_SUFFIX},
        AnswerCase{{0x30, 0x82, 0x01, 0x00, 0x99, 0x6A, 0x82}, "260"}, // status is not examined
        AnswerCase{{0x6A, 0x82}, "readDataLengthFromAsn1\\(\\): DER header needs 4 bytes, got 0" + DER_SUFFIX},
        AnswerCase{{0x30, 0x82, 0x01, 0x90, 0x00},
                   "readDataLengthFromAsn1\\(\\): DER header needs 4 bytes, got 3" + DER_SUFFIX}));

} // namespace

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

class ExpectedResponse : public ScriptedCardTest {
protected:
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

TEST_F(ExpectedResponse, DifferentAnswersAreReported)
{
    EXPECT_THAT(outcome({0x00, 0xA4, 0x00, 0x00}, {0xAB, 0xCD, 0x90, 0x00}),
                MatchesRegex("transmitApduWithExpectedResponse\\(\\): Unexpected response to command '00a40000' - "
                             "expected '9000', got 'abcd9000' in src/utils\\.cpp:[0-9]+:transmitApduWithExpectedResponse"));
    SetUp();
    EXPECT_THAT(outcome({0x00, 0xA4, 0x00, 0x00}, {0x6A, 0x82}), MatchesRegex(".*got '6a82' in .*"));
    SetUp();
    EXPECT_THAT(outcome({0x00, 0xA4, 0x00, 0x00}, {0x6D, 0x00}), MatchesRegex("Error response: '6d00'.*"));
}

TEST_F(ExpectedResponse, ByteFormParsesTheCommand)
{
    const std::vector<std::pair<Bytes, Bytes>> cases{
        {{0x00, 0xA4, 0x00, 0x00}, {0x00, 0xA4, 0x00, 0x00}},
        {{0x00, 0xA4, 0x04, 0x0C, 0x02, 0x3F, 0x00}, {0x00, 0xA4, 0x04, 0x0C, 0x02, 0x3F, 0x00}},
        {{0x00, 0xA4, 0x04, 0x0C, 0x05, 0x3F, 0x00}, {0x00, 0xA4, 0x04, 0x0C, 0x02, 0x3F, 0x00}},
        {{0x00, 0xB0, 0x00, 0x00, 0x01, 0x00, 0x10}, {0x00, 0xB0, 0x00, 0x00, 0x02, 0x00, 0x10}},
    };
    for (const auto& [command, onTheWire] : cases) {
        SetUp();
        EXPECT_EQ(outcome(command, {0x90, 0x00}), "ok");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], onTheWire);
    }
}

TEST_F(ExpectedResponse, ByteFormRefusesCommandsWithoutABody)
{
    EXPECT_EQ(outcome({0x00, 0xB0, 0x00, 0x00, 0x04}, {}), "invalid_argument: Command APDU size 5 is invalid without LE");
    SetUp();
    EXPECT_EQ(outcome({0x00, 0xB0, 0x00}, {}), "invalid_argument: Command APDU must have > 3 bytes");
    EXPECT_TRUE(sent.empty());
}

class DerLength : public ScriptedCardTest {
protected:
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

TEST_F(DerLength, BoundsAndHeaderChecks)
{
    const std::string suffix = " in src/utils\\.cpp:[0-9]+:readDataLengthFromAsn1";
    const std::vector<std::pair<Bytes, std::string>> cases{
        {{0x30, 0x82, 0x00, 0x7C, 0x90, 0x00}, "128"},
        {{0x30, 0x82, 0x0E, 0xFC, 0x90, 0x00}, "3840"},
        {{0x30, 0x82, 0x00, 0x7B, 0x90, 0x00}, "readDataLengthFromAsn1\\(\\): Unexpected data length in DER header: 127" + suffix},
        {{0x30, 0x82, 0x0E, 0xFD, 0x90, 0x00}, "readDataLengthFromAsn1\\(\\): Unexpected data length in DER header: 3841" + suffix},
        {{0x30, 0x81, 0x00, 0x7C, 0x90, 0x00},
         "readDataLengthFromAsn1\\(\\): Second byte must be two-byte length indicator \\(0x82\\), but is 0x81" + suffix},
        {{0x31, 0x82, 0x00, 0x7C, 0x90, 0x00},
         "readDataLengthFromAsn1\\(\\): First byte must be SEQUENCE \\(0x30\\), but is 0x31" + suffix},
        {{0x30, 0x82, 0x01, 0x00, 0x99, 0x6A, 0x82}, "260"}, // status is not examined
        {{0x6A, 0x82}, "readDataLengthFromAsn1\\(\\): DER header needs 4 bytes, got 0" + suffix},
        {{0x30, 0x82, 0x01, 0x90, 0x00}, "readDataLengthFromAsn1\\(\\): DER header needs 4 bytes, got 3" + suffix},
    };
    for (const auto& [answer, expected] : cases) {
        SetUp();
        EXPECT_THAT(outcome(answer), MatchesRegex(expected));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], (Bytes{0x00, 0xB0, 0x00, 0x00, 0x04}));
    }
}

} // namespace

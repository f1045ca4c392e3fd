/*
 * Checks the fs operations and readBinary of zizu_rav_merlo against a scripted card. It covers the
 * exact APDUs each operation sends, the error messages built from refused statuses, and how
 * chunked reads validate lengths, statuses and offsets. The FileSystem fixture first hands out
 * queued answers; once they run out, it answers like a card that returns exactly the requested
 * READ BINARY length, so most tests queue only the replies that matter. sentBy runs an operation
 * inside a transaction and returns the commands sent. failureOf returns the message of any
 * std::exception.
 */
#include <functional>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CardFixture.h"
#include "Error.h"
#include "fs.h"
#include "utils.h"

namespace {

using namespace zizu_rav;
using namespace zizu_rav_merlo;
using Bytes = std::vector<std::uint8_t>;
using testing::MatchesRegex;

// Answers READ BINARY with exactly what was asked and everything else with 90 00.
std::optional<Bytes> wellBehavedCard(const Bytes& command)
{
    // Only a five-byte command with INS B0 is answered as a READ BINARY with Le; Le 0 means 256
    // bytes, and the answer ends in 90 00.
    if (command.size() == 5 && command[1] == 0xB0) {
        Bytes answer(command[4] == 0 ? 256 : command[4], 0xA5);
        answer.insert(answer.end(), {0x90, 0x00});
        return answer;
    }
    return Bytes{0x90, 0x00};
}

class FileSystem : public ScriptedCardTest {
protected:
    void SetUp() override
    {
        ScriptedCardTest::SetUp();
        // Overrides the fixture's card so that queued answers come first and the well-behaved card
        // takes over once the queue is empty.
        pcsc_double::script().card = [this](const Bytes& command) {
            sent.push_back(command);
            return answers.empty() ? wellBehavedCard(command) : next();
        };
    }

    std::optional<Bytes> next()
    {
        Bytes answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<Bytes> sentBy(const std::function<void(SmartCard&, SmartCard::TransactionGuard&)>& operation)
    {
        auto card = connect();
        auto guard = card->beginTransaction();
        operation(*card, guard);
        return sent;
    }

    // Catches any std::exception rather than only Error, so refusals thrown as other standard
    // exception types also yield their message.
    std::string failureOf(const std::function<void(SmartCard&, SmartCard::TransactionGuard&)>& operation)
    {
        try {
            sentBy(operation);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no exception";
    }
};

Bytes header(std::initializer_list<std::uint8_t> bytes, const Bytes& tail = {})
{
    Bytes command(bytes);
    command.insert(command.end(), tail.begin(), tail.end());
    return command;
}

using Operation = std::function<void(SmartCard&, SmartCard::TransactionGuard&)>;

Operation readOf(std::uint64_t length)
{
    return [length](SmartCard& card, SmartCard::TransactionGuard& guard) {
        // Also checks that the read returns exactly the requested number of bytes.
        EXPECT_EQ(fs::readEFBinary(card, guard, length).size(), length);
    };
}

Operation updateOf(std::size_t length)
{
    return [length](SmartCard& card, SmartCard::TransactionGuard& guard) {
        fs::updateEFBinary(card, Bytes(length, 0x3C), guard);
    };
}

const Bytes TACHO{0xFF, 0x54, 0x41, 0x43, 0x48, 0x4F};

struct WireCase {
    std::string name;
    Operation operation;
    std::vector<Bytes> expected;
};

class CommandsOnTheWire : public FileSystem, public testing::WithParamInterface<WireCase> {};

TEST_P(CommandsOnTheWire, AreTheShortApdus)
{
    EXPECT_EQ(sentBy(GetParam().operation), GetParam().expected);
}

// Select by name uses P1 04 and P2 0C, and an empty name drops Lc. Selecting the MF sends 00 A4 00
// 00 and then selects EF 3F00. Reads are split into blocks of at most 255 bytes with the offset in
// P1 P2, so 300 bytes are read as 255 at offset 0 and 45 (0x2D) at offset 0x00FF. A read of 0
// bytes sends nothing, and an update of 0 bytes sends only the header.
INSTANTIATE_TEST_SUITE_P(
    Operations, CommandsOnTheWire,
    testing::Values(
        WireCase{"SelectByName",
                 [](SmartCard& card, SmartCard::TransactionGuard& guard) { fs::selectAppletOrDF(card, TACHO, guard); },
                 {header({0x00, 0xA4, 0x04, 0x0C, 0x06}, TACHO)}},
        WireCase{"SelectByEmptyName",
                 [](SmartCard& card, SmartCard::TransactionGuard& guard) { fs::selectAppletOrDF(card, {}, guard); },
                 {{0x00, 0xA4, 0x04, 0x0C}}},
        WireCase{"SelectEF",
                 [](SmartCard& card, SmartCard::TransactionGuard& guard) {
                     fs::selectEFUnderDF(card, {0x05, 0x20}, guard);
                 },
                 {{0x00, 0xA4, 0x02, 0x0C, 0x02, 0x05, 0x20}}},
        WireCase{"SelectMF", [](SmartCard& card, SmartCard::TransactionGuard& guard) { fs::selectMF(card, guard); },
                 {{0x00, 0xA4, 0x00, 0x00}, {0x00, 0xA4, 0x02, 0x0C, 0x02, 0x3F, 0x00}}},
        WireCase{"Read0", readOf(0), {}},
        WireCase{"Read143", readOf(143), {{0x00, 0xB0, 0x00, 0x00, 0x8F}}},
        WireCase{"Read255", readOf(255), {{0x00, 0xB0, 0x00, 0x00, 0xFF}}},
        WireCase{"Read256", readOf(256), {{0x00, 0xB0, 0x00, 0x00, 0xFF}, {0x00, 0xB0, 0x00, 0xFF, 0x01}}},
        WireCase{"Read300", readOf(300), {{0x00, 0xB0, 0x00, 0x00, 0xFF}, {0x00, 0xB0, 0x00, 0xFF, 0x2D}}},
        WireCase{"Update0", updateOf(0), {{0x00, 0xD6, 0x00, 0x00}}},
        WireCase{"Update4", updateOf(4), {header({0x00, 0xD6, 0x00, 0x00, 0x04}, Bytes(4, 0x3C))}},
        WireCase{"Update255", updateOf(255), {header({0x00, 0xD6, 0x00, 0x00, 0xFF}, Bytes(255, 0x3C))}}),
    [](const testing::TestParamInfo<WireCase>& info) { return info.param.name; });

TEST_F(FileSystem, UpdateOfMoreThan255BytesSendsNothing)
{
    EXPECT_EQ(failureOf([](SmartCard& card, SmartCard::TransactionGuard& guard) {
                  // A 256-byte update is refused before any command goes out, which the empty sent
                  // confirms.
                  fs::updateEFBinary(card, Bytes(256, 0), guard);
              }),
              "zizu_rav_merlo::fs::updateEFBinary(): Failed to update EF: Data longer than 255 bytes not yet supported");
    EXPECT_TRUE(sent.empty());
}

struct RefusalCase {
    Operation operation;
    Bytes answer;
    std::string message;
};

class Refusal : public FileSystem, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, CarriesTheStatus)
{
    answers = {GetParam().answer};
    EXPECT_EQ(failureOf(GetParam().operation), GetParam().message);
}

// The applet message carries only SW1 and SW2, while the EF message also lists the whole reply. 01
// 90 01 fails because its status is 90 01 rather than 90 00.
INSTANTIATE_TEST_SUITE_P(
    Operations, Refusal,
    testing::Values(
        RefusalCase{[](SmartCard& c, SmartCard::TransactionGuard& g) { fs::selectAppletOrDF(c, {0xFF}, g); },
                    {0x6A, 0x82},
                    "zizu_rav_merlo::fs::selectApplet(): Failed to select Applet: Smartcard returned error (SW1: "
                    "0x6a, SW2: 0x82)"},
        RefusalCase{[](SmartCard& c, SmartCard::TransactionGuard& g) { fs::selectEFUnderDF(c, {0x05, 0x20}, g); },
                    {0x6A, 0x82},
                    "zizu_rav_merlo::fs::selectEFUnderDF(): Failed to select EF: Smartcard returned error (SW1: 0x6a, "
                    "SW2: 0x82, bytes: 6a82)"},
        RefusalCase{[](SmartCard& c, SmartCard::TransactionGuard& g) { fs::selectEFUnderDF(c, {0x05, 0x20}, g); },
                    {0x01, 0x90, 0x01},
                    "zizu_rav_merlo::fs::selectEFUnderDF(): Failed to select EF: Smartcard returned error (SW1: 0x90, "
                    "SW2: 0x01, bytes: 019001)"},
        RefusalCase{[](SmartCard& c, SmartCard::TransactionGuard& g) { fs::selectMF(c, g); },
                    {0x69, 0x82},
                    "zizu_rav_merlo::fs::selectMF(): Failed to select MF: Smartcard returned error (SW1: 0x69, SW2: "
                    "0x82, bytes: 6982)"},
        RefusalCase{[](SmartCard& c, SmartCard::TransactionGuard& g) { fs::updateEFBinary(c, {0x01}, g); },
                    {0x90, 0x01},
                    "zizu_rav_merlo::fs::updateEFBinary(): Failed to update EF: Smartcard returned error (SW1: 0x90, "
                    "SW2: 0x01)"}));

TEST_F(FileSystem, SelectMFFailsOnTheSecondStepWithTheEFMessage)
{
    // The first step of selectMF succeeds, so the failure comes from its EF 3F00 select and
    // carries the selectEFUnderDF message.
    answers = {{0x90, 0x00}, {0x6A, 0x82}};
    EXPECT_EQ(failureOf([](SmartCard& c, SmartCard::TransactionGuard& g) { fs::selectMF(c, g); }),
              "zizu_rav_merlo::fs::selectEFUnderDF(): Failed to select EF: Smartcard returned error (SW1: 0x6a, SW2: "
              "0x82, bytes: 6a82)");
}

// Builds a reply of size bytes of 0x42 followed by the given status, 90 00 by default.
Bytes chunk(std::size_t size, std::uint8_t sw1 = 0x90, std::uint8_t sw2 = 0x00)
{
    Bytes answer(size, 0x42);
    answer.insert(answer.end(), {sw1, sw2});
    return answer;
}

// length is the total to read, block is the largest chunk asked for, and commandsSent is how many
// commands the card must have seen when the read fails.
struct FailedReadCase {
    std::string name;
    std::deque<Bytes> answers;
    std::uint64_t length;
    std::uint64_t block;
    std::string message; // a regular expression
    std::size_t commandsSent;
};

class ChunkedRead : public FileSystem, public testing::WithParamInterface<FailedReadCase> {};

TEST_P(ChunkedRead, FailsWithTheReasonAfterTheCommandsItNeeded)
{
    answers = GetParam().answers;
    EXPECT_THAT(failureOf([](SmartCard& card, SmartCard::TransactionGuard&) {
                    // GetParam is static, so this captureless lambda can still read the current
                    // case.
                    readBinary(card, GetParam().length, GetParam().block);
                }),
                MatchesRegex(GetParam().message));
    EXPECT_EQ(sent.size(), GetParam().commandsSent);
}

// A 254-byte chunk where 255 were asked stops the read at once, before the following 46-byte chunk
// could make the total match. 144 bytes for a 143-byte read are refused too. 63 00 with full data
// is still refused, and the message names offset 255. 6B 00 is rejected by transmit itself, so its
// message passes through unchanged. Block lengths 0 and 257 are refused with no command sent, and
// so is a read that would need offset 32768.
INSTANTIATE_TEST_SUITE_P(
    Failures, ChunkedRead,
    testing::Values(
        FailedReadCase{"ShortChunkEndsTheReadBeforeALongOneCanHideIt", {chunk(254), chunk(46)}, 300, 255,
                       "readBinary\\(\\): Invalid length: 254 in src/utils\\.cpp:[0-9]+:readBinary", 1},
        FailedReadCase{"RefusedChunkEndsTheReadAtOnce", {chunk(255), chunk(0, 0x69, 0x86)}, 600, 255,
                       "readBinary\\(\\): Invalid length: 255 in .*", 2},
        FailedReadCase{"LongChunkIsRefused", {chunk(144)}, 143, 255, "readBinary\\(\\): Invalid length: 144 in .*", 1},
        FailedReadCase{"WarningStatusWithFullDataIsRefusedNamingTheStatus", {chunk(255), chunk(45, 0x63, 0x00)}, 300, 255,
                       "readBinary\\(\\): Smartcard returned error \\(SW1: 0x63, SW2: 0x00\\) at offset 255 in "
                       "src/utils\\.cpp:[0-9]+:readBinary",
                       2},
        FailedReadCase{"RejectedStatusPassesThrough", {chunk(0, 0x6B, 0x00)}, 143, 255,
                       "Error response: '6b00', protocol 2 in .*", 1},
        FailedReadCase{"ZeroBlockLengthIsRefusedBeforeSending", {}, 10, 0,
                       "readBinary\\(\\): Invalid block length: 0 .* in src/utils\\.cpp:[0-9]+:readBinary", 0},
        FailedReadCase{"BlockLengthBeyondTheLargestLeIsRefusedBeforeSending", {}, 600, 257,
                       "readBinary\\(\\): Invalid block length: 257 for a read of 600 bytes in "
                       "src/utils\\.cpp:[0-9]+:readBinary",
                       0},
        FailedReadCase{"OffsetsFrom32768OnAreRefusedBeforeSending", {}, 32768 + 256, 256,
                       "readBinary\\(\\): Offset beyond 32767 .* in src/utils\\.cpp:[0-9]+:readBinary", 0}),
    [](const testing::TestParamInfo<FailedReadCase>& info) { return info.param.name; });

// 32768 bytes in 256-byte blocks end at offset 32512 = 0x7F00. That block is sent as P1 7F P2 00
// with Le 00 for 256 bytes, the last offset below the 32768 limit.
TEST_F(FileSystem, LastOffsetOfAChunkedReadBelow32768IsRead)
{
    auto card = connect();
    auto guard = card->beginTransaction();
    EXPECT_EQ(readBinary(*card, 32768, 256).size(), 32768u);
    EXPECT_EQ(sent.back(), (Bytes{0x00, 0xB0, 0x7F, 0x00, 0x00}));
}

} // namespace

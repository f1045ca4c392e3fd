// Keypad PIN verification through the access layer, the real service and a
// virtual reader that offers (or lacks) the PC/SC part 10 PIN features.

#include "DaemonTest.h"
#include "ExpectedDownload.h"
#include "Files.h"
#include "Hex.h"
#include "ScratchDirectory.h"
#include "SimulatedDriverCard.h"

#include <gmock/gmock.h>

#include <optional>
#include <ostream>

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

const std::string VERIFY_PIN = "002000000431323334";
const std::string SELECT_TACHOGRAPH = "00a4040c06ff544143484f";

// pinpad is the control value that sets which PIN features the virtual reader offers. command is
// the hex command handed to the probe.
struct KeypadCase {
    const char* name;
    const char* pinpad;
    std::string command;
    // Nothing: whatever the card itself answers to the command it received.
    std::optional<std::string> answer;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const KeypadCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class KeypadTest : public DaemonTest, public ::testing::WithParamInterface<KeypadCase> {};

// Exactly one exchange must reach the card. Its logged command, the text before the first space,
// must begin with the probe's command. The expected answer is either the fixed one or whatever a
// fresh simulated card replies to the same received bytes.
TEST_P(KeypadTest, verifiesThroughTheReaderAndAnswersWithTheCardsResponse)
{
    const auto& keypad = GetParam();
    const testfiles::ScratchDirectory scratch("e2e-keypad");
    const auto apduLog = scratch.path() / "apdu.log";
    const PrivateDaemon daemon(
        {controlText({std::string("pinpad = ") + keypad.pinpad, "apdu-log = " + apduLog.string()})});

    const auto probe = daemon.runClient({paths::KEYPAD_PROBE.string(), keypad.command}, scratch.path());

    ASSERT_EQ(probe.exitStatus, 0) << probe.err;
    const auto exchanges = testfiles::linesOf(apduLog);
    ASSERT_THAT(exchanges, SizeIs(1)) << "one command reaches the card";
    const auto received = exchanges.front().substr(0, exchanges.front().find(' '));
    EXPECT_THAT(received, StartsWith(keypad.command));
    simcard::SimulatedDriverCard freshCard;
    // A new card object gives the reply of a card that has seen no earlier command, just like the
    // daemon's card in this one-exchange test.
    const auto expectedAnswer = keypad.answer.value_or(testhex::toHex(freshCard.transmit(testhex::bytesOfHex(received))));
    EXPECT_EQ(probe.out, "pinpad: yes\nanswer: " + expectedAnswer + "\n");
}

// The verify cases expect a fixed 9000. The select cases leave answer empty, so the simulated
// card's own reply is expected.
INSTANTIATE_TEST_SUITE_P(
    PinPads, KeypadTest,
    ::testing::Values(KeypadCase{"directVerify", "direct", VERIFY_PIN, "9000"},
                      KeypadCase{"startFinishVerify", "start-finish", VERIFY_PIN, "9000"},
                      KeypadCase{"startFinishSelect", "start-finish", SELECT_TACHOGRAPH, std::nullopt},
                      KeypadCase{"allFeaturesSelect", "all", SELECT_TACHOGRAPH, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

using NoKeypadTest = DaemonTest;

// Without PIN features, the probe still exits 0 but reports "pinpad: no" with an out_of_range
// error. The empty log shows that no command reached the card.
TEST_F(NoKeypadTest, refusesVerificationWithoutSendingAnything)
{
    const testfiles::ScratchDirectory scratch("e2e-no-keypad");
    const auto apduLog = scratch.path() / "apdu.log";
    const PrivateDaemon daemon({controlText({"pinpad = none", "apdu-log = " + apduLog.string()})});

    const auto probe = daemon.runClient({paths::KEYPAD_PROBE.string(), VERIFY_PIN}, scratch.path());

    ASSERT_EQ(probe.exitStatus, 0) << probe.err;
    EXPECT_THAT(probe.out, StartsWith("pinpad: no\nerror: std::out_of_range: "));
    EXPECT_THAT(testfiles::linesOf(apduLog), IsEmpty());
}

} // namespace
} // namespace e2e

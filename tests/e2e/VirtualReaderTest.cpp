// The virtual reader's behaviour as pcscd sees it, without pcscd: what its
// control file makes of the slot, the card and the PIN pad.

#include "Atr.h"
#include "FeatureList.h"
#include "Files.h"
#include "ReaderSettings.h"
#include "ScratchDirectory.h"
#include "VirtualReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = simcard::Bytes;
using Status = vreader::VirtualReader::ControlStatus;

// Commands shared by the tests; the helpers below send SELECT_TACHOGRAPH and then
// SELECT_CARD_DOWNLOAD before READ_FOUR or WRITE_FOUR, so the read and the write land on the same
// file.
const Bytes SELECT_TACHOGRAPH{0x00, 0xA4, 0x04, 0x0C, 0x06, 0xFF, 0x54, 0x41, 0x43, 0x48, 0x4F};
const Bytes SELECT_CARD_DOWNLOAD{0x00, 0xA4, 0x02, 0x0C, 0x02, 0x05, 0x0E};
const Bytes READ_FOUR{0x00, 0xB0, 0x00, 0x00, 0x04};
const Bytes WRITE_FOUR{0x00, 0xD6, 0x00, 0x00, 0x04, 0x11, 0x22, 0x33, 0x44};
const Bytes VERIFY_PIN{0x00, 0x20, 0x00, 0x00, 0x04, 0x31, 0x32, 0x33, 0x34};
// The status word these tests expect from every command the card accepts; answers to reads end
// with it after their data.
const Bytes OK{0x90, 0x00};

// The PIN_VERIFY_STRUCTURE of PC/SC part 10 around a command.
Bytes pinVerifyBlock(const Bytes& command)
{
    // Fifteen fixed header bytes, then the command's length as four bytes, least significant
    // first, then the command. VERIFY_PIN, nine bytes long, gives 09 00 00 00 and a 28-byte block.
    Bytes block{0x5A, 0x5A, 0x02, 0x00, 0x00, 0x0C, 0x04, 0x02, 0xFF, 0x09, 0x04, 0x00, 0x00, 0x00, 0x00};
    const auto length = static_cast<std::uint32_t>(command.size());
    for (int shift = 0; shift < 32; shift += 8)
        block.push_back(static_cast<std::uint8_t>(length >> shift));
    block.insert(block.end(), command.begin(), command.end());
    return block;
}

// Takes its argument by value, so the caller's block is left whole. Dropping one byte leaves a
// block whose length field promises one byte more than follows.
Bytes withoutLastByte(Bytes bytes)
{
    bytes.pop_back();
    return bytes;
}

// Fixture giving each test its own scratch directory, with a control file that already exists
// before any reader is built.
class VirtualReaderTest : public ::testing::Test {
protected:
    VirtualReaderTest()
        : scratch("virtual-reader")
    {
        // An empty control file means default settings, so a test that never calls setControl
        // still has a file for its reader.
        setControl("");
    }

    // Replaces the control file's whole text, for readers already running as well as for those
    // built later.
    void setControl(const std::string& text)
    {
        const auto staged = scratch.path() / "staged";
        // The temporary stream is flushed and closed at the end of this statement, so the text is
        // complete before the rename.
        std::ofstream(staged) << text;
        // Renaming the staged file over the control file swaps the text in one step, so a reader
        // checking the file sees the old text or the new one, never a partly written one.
        std::filesystem::rename(staged, controlFile());
    }

    std::filesystem::path controlFile() const { return scratch.path() / "control"; }

    // Sends three commands, which the counting settings in the tests depend on. It returns the
    // four bytes read plus the status word, or an empty vector when the read gets no answer at
    // all.
    Bytes lastDownloadTime(vreader::VirtualReader& reader)
    {
        reader.transmit(SELECT_TACHOGRAPH);
        reader.transmit(SELECT_CARD_DOWNLOAD);
        return reader.transmit(READ_FOUR).value_or(Bytes{});
    }

    // Writes 11 22 33 44 where lastDownloadTime reads. A failed ASSERT here ends only this helper,
    // and the calling test goes on.
    void stamp(vreader::VirtualReader& reader)
    {
        reader.transmit(SELECT_TACHOGRAPH);
        reader.transmit(SELECT_CARD_DOWNLOAD);
        ASSERT_EQ(reader.transmit(WRITE_FOUR), OK);
    }

    testfiles::ScratchDirectory scratch;
};

// With remove-after = 2, exactly two commands are answered. From the third on, the reader reports
// no answer, an empty slot and a failed power-up.
TEST_F(VirtualReaderTest, pullsTheCardOutAfterTheGivenNumberOfCommands)
{
    setControl("remove-after = 2\n");
    vreader::VirtualReader reader(controlFile().string());

    EXPECT_EQ(reader.transmit(SELECT_TACHOGRAPH), OK);
    EXPECT_EQ(reader.transmit(SELECT_CARD_DOWNLOAD), OK);

    EXPECT_FALSE(reader.transmit(READ_FOUR).has_value());
    EXPECT_FALSE(reader.presencePoll());
    EXPECT_FALSE(reader.powerUp().has_value());
}

// remove-after = 3 is used up by the three commands of lastDownloadTime. Clearing the file would
// allow the card back, but it returns only after one presence poll has reported the slot empty;
// the second poll then finds it.
TEST_F(VirtualReaderTest, putsAPulledCardBackOnlyAfterPcscdSawItGone)
{
    setControl("remove-after = 3\n");
    vreader::VirtualReader reader(controlFile().string());
    lastDownloadTime(reader);

    setControl("");

    EXPECT_FALSE(reader.transmit(READ_FOUR).has_value()) << "back before any poll saw it gone";
    EXPECT_FALSE(reader.presencePoll());
    EXPECT_TRUE(reader.presencePoll());
    EXPECT_EQ(reader.transmit(SELECT_TACHOGRAPH), OK);
}

// The change of file resets the count. Without the reset, the SELECT after it would be command 2
// and would already go unanswered; with it, two more commands get answers and the third does not.
TEST_F(VirtualReaderTest, restartsTheCountWhenTheFileChangesWhileTheCardIsIn)
{
    setControl("remove-after = 2\n");
    vreader::VirtualReader reader(controlFile().string());
    reader.transmit(SELECT_TACHOGRAPH);

    setControl("remove-after = 2\nchaining = off\n");

    EXPECT_EQ(reader.transmit(SELECT_TACHOGRAPH), OK);
    EXPECT_EQ(reader.transmit(SELECT_CARD_DOWNLOAD), OK);
    EXPECT_FALSE(reader.transmit(READ_FOUR).has_value());
}

// remove-at counts commands from zero. Command 0 is answered, and command 1 pulls the card before
// any answer is given.
TEST_F(VirtualReaderTest, pullsTheCardOutAsTheGivenCommandArrives)
{
    setControl("remove-at = 1\n");
    vreader::VirtualReader reader(controlFile().string());

    EXPECT_TRUE(reader.presencePoll());
    EXPECT_EQ(reader.transmit(SELECT_TACHOGRAPH), OK);
    EXPECT_TRUE(reader.presencePoll()) << "still in until the next command arrives";

    EXPECT_FALSE(reader.transmit(SELECT_CARD_DOWNLOAD).has_value());
    EXPECT_FALSE(reader.presencePoll());
}

// Power-up and presence polls are not commands, so remove-at = 0 leaves the card in until the
// first transmit, which goes unanswered.
TEST_F(VirtualReaderTest, keepsTheCardInUntilTheFirstCommandWhenRemovedAtZero)
{
    setControl("remove-at = 0\n");
    vreader::VirtualReader reader(controlFile().string());

    EXPECT_TRUE(reader.presencePoll());
    EXPECT_TRUE(reader.powerUp().has_value());

    EXPECT_FALSE(reader.transmit(SELECT_TACHOGRAPH).has_value());
    EXPECT_FALSE(reader.presencePoll());
}

// The held transmit runs on its own thread. 200 ms without an answer shows it is blocked. Once the
// file changes, it resumes under the new text, where card = absent leaves it without an answer.
TEST_F(VirtualReaderTest, holdsTheStalledCommandUntilTheFileChanges)
{
    setControl("stall-at = 1\n");
    vreader::VirtualReader reader(controlFile().string());
    ASSERT_EQ(reader.transmit(SELECT_TACHOGRAPH), OK);

    // The lambda takes the reader by reference. get() below waits for the thread to finish before
    // the reader leaves scope.
    auto stalled = std::async(std::launch::async, [&reader] { return reader.transmit(SELECT_CARD_DOWNLOAD); });

    ASSERT_EQ(stalled.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    setControl("card = absent\n");
    EXPECT_FALSE(stalled.get().has_value()) << "goes on under the new settings";
}

// A muted command gets an answer that is present but empty, unlike a pulled card, which gets none.
// The card stays in the slot, and changing the file restarts the count, so the next command is
// answered again.
TEST_F(VirtualReaderTest, staysSilentFromTheMutedCommandOnWithTheCardInTheSlot)
{
    setControl("mute-at = 1\n");
    vreader::VirtualReader reader(controlFile().string());
    ASSERT_EQ(reader.transmit(SELECT_TACHOGRAPH), OK);

    EXPECT_EQ(reader.transmit(SELECT_CARD_DOWNLOAD), simcard::Bytes{});
    EXPECT_EQ(reader.transmit(SELECT_TACHOGRAPH), simcard::Bytes{});
    EXPECT_TRUE(reader.presencePoll());
    setControl("");
    EXPECT_EQ(reader.transmit(SELECT_TACHOGRAPH), OK) << "the count starts again";
}

// stall-at = 0 holds the very first command. Clearing the file lets that same command through to
// the card, which answers it normally.
TEST_F(VirtualReaderTest, answersTheStalledCommandWhenTheFileLetsItGo)
{
    setControl("stall-at = 0\n");
    vreader::VirtualReader reader(controlFile().string());

    auto stalled = std::async(std::launch::async, [&reader] { return reader.transmit(SELECT_TACHOGRAPH); });

    ASSERT_EQ(stalled.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    setControl("");
    EXPECT_EQ(stalled.get(), OK);
}

// Taking the card out and putting it back keeps what was written. The poll while card = absent
// reports the slot empty before the card is inserted again. A change of card setting such as
// selection replaces the card, and the stamp is gone.
TEST_F(VirtualReaderTest, keepsWhatWasWrittenUntilTheCardProfileChanges)
{
    vreader::VirtualReader reader(controlFile().string());
    stamp(reader);

    setControl("card = absent\n");
    EXPECT_FALSE(reader.presencePoll());
    setControl("card = inserted\n");
    EXPECT_EQ(lastDownloadTime(reader), (Bytes{0x11, 0x22, 0x33, 0x44, 0x90, 0x00}));

    setControl("selection = lenient\n");
    EXPECT_NE(lastDownloadTime(reader), (Bytes{0x11, 0x22, 0x33, 0x44, 0x90, 0x00}));
}

// Switching profile replaces the card as well, so the value written by stamp no longer reads back.
TEST_F(VirtualReaderTest, aNewProfileInsertsAFreshCard)
{
    vreader::VirtualReader reader(controlFile().string());
    stamp(reader);

    setControl("profile = g2v1\n");
    EXPECT_NE(lastDownloadTime(reader), (Bytes{0x11, 0x22, 0x33, 0x44, 0x90, 0x00}));
}

// Reads EF Identification of the application that `select` selects: the issuing nation, then the card number.
Bytes cardNumberIn(vreader::VirtualReader& reader, const Bytes& select)
{
    reader.transmit(select);
    // Reads 16 bytes from offset 1, which the next test compares with the 16-character card number
    // followed by 90 00.
    reader.transmit({0x00, 0xA4, 0x02, 0x0C, 0x02, 0x05, 0x20});
    const auto answer = reader.transmit({0x00, 0xB0, 0x00, 0x01, 0x10});
    return answer.value_or(Bytes{});
}

// The expected answer is the card number's characters as bytes, then 90 00. The same number must
// come back from the application SELECT_TACHOGRAPH chooses and from the one the other SELECT
// chooses.
TEST_F(VirtualReaderTest, givesBothApplicationsTheCardNumberOfTheFile)
{
    setControl("profile = g2v2\ncard-number = D000009876543210\n");
    vreader::VirtualReader reader(controlFile().string());

    const std::string number = "D000009876543210";
    Bytes expected(number.begin(), number.end());
    expected.insert(expected.end(), OK.begin(), OK.end());
    EXPECT_EQ(cardNumberIn(reader, SELECT_TACHOGRAPH), expected);
    EXPECT_EQ(cardNumberIn(reader, {0x00, 0xA4, 0x04, 0x0C, 0x06, 0xFF, 0x53, 0x4D, 0x52, 0x44, 0x54}), expected);
}

// General form of cardNumberIn. P1 is always zero, so offset and length each reach at most 255.
Bytes fileIn(vreader::VirtualReader& reader, const Bytes& select, std::uint8_t fid, std::uint8_t offset,
             std::uint8_t length)
{
    reader.transmit(select);
    reader.transmit({0x00, 0xA4, 0x02, 0x0C, 0x02, 0x05, fid});
    return reader.transmit({0x00, 0xB0, 0x00, offset, length}).value_or(Bytes{});
}

// The settings give every application the same expiry date and activity days. last-download is set
// per application, so EF 0E reads zeros under SELECT_TACHOGRAPH and a different time under the
// other application.
TEST_F(VirtualReaderTest, givesTheCardTheDatesOfTheFile)
{
    setControl("profile = g2v1\nexpiry-date = 2027-01-09\nlast-download = g1 0\nlast-download = g2 1765000000\n"
               "activity-days = 2025-11-01 3\n");
    vreader::VirtualReader reader(controlFile().string());
    const Bytes g2{0x00, 0xA4, 0x04, 0x0C, 0x06, 0xFF, 0x53, 0x4D, 0x52, 0x44, 0x54};
    for (const auto& select : {SELECT_TACHOGRAPH, g2}) {
        // 2027-01-09 23:59:59 UTC
        EXPECT_EQ(fileIn(reader, select, 0x20, 61, 4), (Bytes{0x6B, 0x42, 0xC9, 0xFF, 0x90, 0x00}));
        // The newest of three 28-byte records starts at 56; its date is 2025-11-03.
        EXPECT_EQ(fileIn(reader, select, 0x04, 0, 4), (Bytes{0x00, 0x00, 0x00, 56, 0x90, 0x00}));
        // Offset 64 is the record pointer of 56 read just above, plus four bytes before it and
        // four more into the record.
        EXPECT_EQ(fileIn(reader, select, 0x04, 4 + 56 + 4, 4), (Bytes{0x69, 0x07, 0xF0, 0x80, 0x90, 0x00}));
    }
    // "last-download = g1 0" gives zeros here, while the g2 line sets what the next read returns.
    EXPECT_EQ(fileIn(reader, SELECT_TACHOGRAPH, 0x0E, 0, 4), (Bytes{0, 0, 0, 0, 0x90, 0x00}));
    EXPECT_EQ(fileIn(reader, g2, 0x0E, 0, 4), (Bytes{0x69, 0x33, 0xC3, 0x40, 0x90, 0x00}));
}

// One card configuration and the answers expected from it. Fields after g2Selection are checked
// only when that selection answers 90 00.
struct CardSettingsCase {
    const char* name;
    const char* control;
    Bytes g2Selection;
    // The signature's length without its two-byte status word.
    std::size_t signatureSize; // in DF Tachograph_G2, when the card has it
    Bytes linkSelection;
    Bytes version2Selection;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CardSettingsCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// Builds on the reader fixture, so every case gets its own scratch directory and control file.
class CardSettingsTest : public VirtualReaderTest, public ::testing::WithParamInterface<CardSettingsCase> {};

// A card without the second application answers 6A 82 to its selection, and nothing more is
// checked. Otherwise the test selects the link and version EFs, then hashes and signs as
// signaturesOfIdentification does. The answer length checks the curve: brainpool-p384 expects 96 +
// 2 = 98 bytes.
TEST_P(CardSettingsTest, cardHasTheApplicationsKeyAndLinkOfTheFile)
{
    setControl(GetParam().control);
    vreader::VirtualReader reader(controlFile().string());

    ASSERT_EQ(reader.transmit({0x00, 0xA4, 0x04, 0x0C, 0x06, 0xFF, 0x53, 0x4D, 0x52, 0x44, 0x54}), GetParam().g2Selection);
    if (GetParam().g2Selection != OK)
        return;
    EXPECT_EQ(reader.transmit({0x00, 0xA4, 0x02, 0x0C, 0x02, 0xC1, 0x09}), GetParam().linkSelection);
    EXPECT_EQ(reader.transmit({0x00, 0xA4, 0x02, 0x0C, 0x02, 0x05, 0x25}), GetParam().version2Selection);
    reader.transmit({0x00, 0xA4, 0x02, 0x0C, 0x02, 0x05, 0x01});
    reader.transmit({0x80, 0x2A, 0x90, 0x00});
    const auto signature = reader.transmit({0x00, 0x2A, 0x9E, 0x9A, 0x00});
    ASSERT_TRUE(signature.has_value());
    EXPECT_EQ(signature->size(), GetParam().signatureSize + 2);
}

// The first-generation case leaves the link and version answers empty because those commands are
// never sent. The name lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Cards, CardSettingsTest,
    ::testing::Values(CardSettingsCase{"firstGeneration", "", {0x6A, 0x82}, 0, {}, {}},
                      CardSettingsCase{"g2Version1", "profile = g2v1\n", OK, 64, {0x6A, 0x82}, {0x6A, 0x82}},
                      CardSettingsCase{"g2Version2Brainpool384WithLink",
                                       "profile = g2v2\ncurve = brainpool-p384\nlink-certificate = present\n", OK, 96,
                                       OK, OK},
                      CardSettingsCase{"g2Version1Brainpool512UnwrittenLink",
                                       "profile = g2v1\ncurve = brainpool-p512\nlink-certificate = unwritten\n", OK,
                                       128, OK, {0x6A, 0x82}}),
    [](const auto& info) { return std::string(info.param.name); });

// An answer is forced when its hex prefix starts the command. READ_FOUR matches both lines and
// gets the first. SELECT_TACHOGRAPH matches only "00". 80 2A matches neither and gets the card's
// own 69 86.
TEST_F(VirtualReaderTest, forcesTheGivenAnswersOnMatchingCommands)
{
    setControl("force-answer = 00b0 61ff\nforce-answer = 00 6f00\n");
    vreader::VirtualReader reader(controlFile().string());

    EXPECT_EQ(reader.transmit(READ_FOUR), (Bytes{0x61, 0xFF})) << "the first matching line wins";
    EXPECT_EQ(reader.transmit(SELECT_TACHOGRAPH), (Bytes{0x6F, 0x00}));
    EXPECT_EQ(reader.transmit({0x80, 0x2A, 0x90, 0x00}), (Bytes{0x69, 0x86})) << "not forced: the card's own";
}

// Signs the hash of EF Identification `count` times in the application `select` chooses.
std::vector<Bytes> signaturesOfIdentification(vreader::VirtualReader& reader, const Bytes& select, std::size_t count)
{
    // Each entry is one signature with its status word, or an empty vector when no answer came.
    // The result always holds count entries.
    reader.transmit(select);
    reader.transmit({0x00, 0xA4, 0x02, 0x0C, 0x02, 0x05, 0x20});
    reader.transmit({0x80, 0x2A, 0x90, 0x00});
    std::vector<Bytes> signatures;
    for (std::size_t n = 0; n < count; ++n)
        signatures.push_back(reader.transmit({0x00, 0x2A, 0x9E, 0x9A, 0x00}).value_or(Bytes{}));
    return signatures;
}

// Spoiling counts from 1, so "g1 2" spoils signatures[1] in DF Tachograph only. The spoiled bytes
// keep the signature's length and still end in 90 00. Signatures 0 and 2 cover the same hash and
// must match.
TEST_F(VirtualReaderTest, spoilsOnlyTheChosenSignatureOfTheChosenApplication)
{
    setControl("profile = g2v1\nspoil-signature = g1 2\n");
    vreader::VirtualReader reader(controlFile().string());

    const auto signatures = signaturesOfIdentification(reader, SELECT_TACHOGRAPH, 3);

    ASSERT_EQ(signatures[0].size(), 128u + 2);
    EXPECT_EQ(signatures[2], signatures[0]) << "the same hash signed again: RSA gives the same bytes";
    EXPECT_NE(signatures[1], signatures[0]);
    EXPECT_EQ(signatures[1].size(), signatures[0].size());
    EXPECT_EQ(Bytes(signatures[1].end() - 2, signatures[1].end()), OK);
}

// One signature is made first in the other application. If counts were shared, DF Tachograph's
// first signature would be number 2 overall and would be spoiled. Since each application counts on
// its own, signatures[1] is still the spoiled one.
TEST_F(VirtualReaderTest, countsTheSignaturesOfEachApplicationApart)
{
    setControl("profile = g2v1\nspoil-signature = g1 2\n");
    vreader::VirtualReader reader(controlFile().string());
    signaturesOfIdentification(reader, {0x00, 0xA4, 0x04, 0x0C, 0x06, 0xFF, 0x53, 0x4D, 0x52, 0x44, 0x54}, 1);

    const auto signatures = signaturesOfIdentification(reader, SELECT_TACHOGRAPH, 3);

    EXPECT_EQ(signatures[0], signatures[2]) << "the second signature overall is DF Tachograph's first";
    EXPECT_NE(signatures[1], signatures[0]);
}

// Rejected in order: an unknown application, a number of 0 where counting starts at 1, and a
// missing number. Each is refused by the constructor with runtime_error.
TEST_F(VirtualReaderTest, refusesASpoiledSignatureWithoutApplicationOrNumber)
{
    for (const char* control : {"spoil-signature = g3 1\n", "spoil-signature = g1 0\n", "spoil-signature = g1\n"}) {
        setControl(control);
        EXPECT_THROW(vreader::VirtualReader(controlFile().string()), std::runtime_error) << control;
    }
}

// A file that fails to parse after the start is ignored, and the reader keeps card = absent.
TEST_F(VirtualReaderTest, keepsTheSettingsInForceWhenTheFileBecomesInvalid)
{
    setControl("card = absent\n");
    vreader::VirtualReader reader(controlFile().string());

    setControl("card = maybe\n");

    EXPECT_FALSE(reader.presencePoll());
}

// At construction there are no earlier settings to fall back on, so an unknown key makes the
// constructor throw.
TEST_F(VirtualReaderTest, refusesAnInvalidFileAtTheStart)
{
    setControl("colour = blue\n");

    EXPECT_THROW(vreader::VirtualReader(controlFile().string()), std::runtime_error);
}

// The same reader gives the new protocol's ATR at the next power-up after the file changes.
TEST_F(VirtualReaderTest, offersTheProtocolOfTheControlFileInTheAtr)
{
    setControl("protocol = T0\n");
    vreader::VirtualReader reader(controlFile().string());
    EXPECT_EQ(reader.powerUp(), vreader::atrFor(vreader::Protocol::T0));

    setControl("protocol = T1\n");
    EXPECT_EQ(reader.powerUp(), vreader::atrFor(vreader::Protocol::T1));
}

// Each exchange is one line: the command in lowercase hex, a space, then the answer. A READ BINARY
// with no file selected gets 6986.
TEST_F(VirtualReaderTest, logsEveryExchangeAsHexLines)
{
    const auto log = scratch.path() / "apdu.log";
    setControl("apdu-log = " + log.string() + "\n");
    vreader::VirtualReader reader(controlFile().string());

    reader.transmit(SELECT_TACHOGRAPH);
    reader.transmit({0x00, 0xB0, 0x00, 0x00, 0x01});

    EXPECT_THAT(testfiles::linesOf(log), ElementsAre("00a4040c06ff544143484f 9000", "00b0000001 6986"));
}

// The pinpad setting, and the exact bytes the feature request must return for it.
struct PinPadCase {
    const char* name;
    const char* pinpad;
    Bytes featureList;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PinPadCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// Each case gets a fresh fixture and control file.
class FeatureListTest : public VirtualReaderTest, public ::testing::WithParamInterface<PinPadCase> {};

// Each entry in the list is a tag, the length 4, and the control code in big-endian order. Under
// direct, for example, tag 06 is followed by 42 00 0D B2, which is 0x42000DAC + 6.
TEST_P(FeatureListTest, listsTheKeypadFeaturesWithTheirControlCodes)
{
    setControl(std::string("pinpad = ") + GetParam().pinpad + "\n");
    vreader::VirtualReader reader(controlFile().string());

    const auto answer = reader.control(CM_IOCTL_GET_FEATURE_REQUEST, {});

    EXPECT_EQ(answer.status, Status::DONE);
    EXPECT_EQ(answer.data, GetParam().featureList);
}

// Control codes SCARD_CTL_CODE(3500 + tag) = 0x42000DAC + tag, big-endian.
INSTANTIATE_TEST_SUITE_P(
    PinPads, FeatureListTest,
    ::testing::Values(PinPadCase{"none", "none", {}},
                      PinPadCase{"direct", "direct", {0x06, 0x04, 0x42, 0x00, 0x0D, 0xB2}},
                      PinPadCase{"startFinish", "start-finish",
                                 {0x01, 0x04, 0x42, 0x00, 0x0D, 0xAD, 0x02, 0x04, 0x42, 0x00, 0x0D, 0xAE}},
                      PinPadCase{"all", "all",
                                 {0x01, 0x04, 0x42, 0x00, 0x0D, 0xAD, 0x02, 0x04, 0x42, 0x00, 0x0D, 0xAE, 0x06, 0x04,
                                  0x42, 0x00, 0x0D, 0xB2}}),
    [](const auto& info) { return std::string(info.param.name); });

// With features = garbage, the length byte of the first entry claims more bytes than the answer
// holds. For example, two bytes of data with a length of 4 give 2 + 4 > 2.
TEST_F(VirtualReaderTest, answersTheFeatureRequestWithGarbageWhenAsked)
{
    setControl("features = garbage\npinpad = direct\n");
    vreader::VirtualReader reader(controlFile().string());

    const auto answer = reader.control(CM_IOCTL_GET_FEATURE_REQUEST, {});

    ASSERT_EQ(answer.status, Status::DONE);
    ASSERT_GE(answer.data.size(), 2u);
    EXPECT_GT(2u + answer.data[1], answer.data.size()) << "the first entry must run past the end";
}

// The block wraps a SELECT. Its answer comes back as the control result, and the later SELECT of
// EF 050E answers 90 00 only because the tachograph application was already selected.
TEST_F(VirtualReaderTest, directVerificationAnswersWithTheCardsAnswer)
{
    setControl("pinpad = direct\n");
    vreader::VirtualReader reader(controlFile().string());

    const auto answer = reader.control(vreader::VERIFY_PIN_DIRECT_CODE, pinVerifyBlock(SELECT_TACHOGRAPH));

    EXPECT_EQ(answer.status, Status::DONE);
    EXPECT_EQ(answer.data, OK);
    EXPECT_EQ(reader.transmit(SELECT_CARD_DOWNLOAD), OK) << "the verification's SELECT reached the card";
}

// This card has no PIN to check, so the wrapped VERIFY gets 90 00 back.
TEST_F(VirtualReaderTest, verificationOfACardWithoutPinSucceeds)
{
    setControl("pinpad = direct\n");
    vreader::VirtualReader reader(controlFile().string());

    EXPECT_EQ(reader.control(vreader::VERIFY_PIN_DIRECT_CODE, pinVerifyBlock(VERIFY_PIN)).data, OK);
}

// START stores the wrapped command and answers with empty data. FINISH sends it and returns the
// card's answer. Only one command is pending at a time, so a second FINISH is MALFORMED.
TEST_F(VirtualReaderTest, startAnswersNothingAndFinishTheCardsAnswer)
{
    setControl("pinpad = start-finish\n");
    vreader::VirtualReader reader(controlFile().string());

    const auto started = reader.control(vreader::VERIFY_PIN_START_CODE, pinVerifyBlock(READ_FOUR));
    const auto finished = reader.control(vreader::VERIFY_PIN_FINISH_CODE, {});

    EXPECT_EQ(started.status, Status::DONE);
    EXPECT_THAT(started.data, IsEmpty());
    EXPECT_EQ(finished.status, Status::DONE);
    EXPECT_EQ(finished.data, (Bytes{0x69, 0x86})) << "READ BINARY without a current file";
    EXPECT_EQ(reader.control(vreader::VERIFY_PIN_FINISH_CODE, {}).status, Status::MALFORMED)
        << "a second FINISH has nothing to finish";
}

// A control call the reader must refuse, the pinpad setting it is made under, and the status
// expected.
struct RefusedControlCase {
    const char* name;
    const char* pinpad;
    std::uint32_t code;
    Bytes input;
    Status status;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RefusedControlCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class RefusedControlTest : public VirtualReaderTest, public ::testing::WithParamInterface<RefusedControlCase> {};

// An empty APDU log shows that no command reached the card while the call was refused.
TEST_P(RefusedControlTest, refusesWithoutTouchingTheCard)
{
    const auto log = scratch.path() / "apdu.log";
    setControl(std::string("pinpad = ") + GetParam().pinpad + "\napdu-log = " + log.string() + "\n");
    vreader::VirtualReader reader(controlFile().string());

    EXPECT_EQ(reader.control(GetParam().code, GetParam().input).status, GetParam().status);
    EXPECT_THAT(testfiles::linesOf(log), IsEmpty());
}

// Features the pinpad setting does not offer are NOT_SUPPORTED, and so is an unknown code even
// under "all". The short block's length field says 9 while only 8 bytes follow. The 18 zero bytes
// stop one short of the 19 bytes pinVerifyBlock puts before the command.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedControlTest,
    ::testing::Values(
        RefusedControlCase{"directNotOffered", "start-finish", vreader::VERIFY_PIN_DIRECT_CODE,
                           pinVerifyBlock(VERIFY_PIN), Status::NOT_SUPPORTED},
        RefusedControlCase{"startNotOffered", "direct", vreader::VERIFY_PIN_START_CODE, pinVerifyBlock(VERIFY_PIN),
                           Status::NOT_SUPPORTED},
        RefusedControlCase{"unknownCode", "all", SCARD_CTL_CODE(1), {}, Status::NOT_SUPPORTED},
        RefusedControlCase{"blockShorterThanItsLength", "direct", vreader::VERIFY_PIN_DIRECT_CODE,
                           withoutLastByte(pinVerifyBlock(VERIFY_PIN)),
                           Status::MALFORMED},
        RefusedControlCase{"headerOnly", "direct", vreader::VERIFY_PIN_DIRECT_CODE, Bytes(18, 0), Status::MALFORMED}),
    [](const auto& info) { return std::string(info.param.name); });

// One settings text, and whether parseReaderSettings must accept it.
struct SettingsLineCase {
    const char* name;
    const char* line;
    bool valid;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SettingsLineCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// Parsing needs no control file or reader, so this suite runs without the scratch-directory
// fixture.
class SettingsLineTest : public ::testing::TestWithParam<SettingsLineCase> {};

TEST_P(SettingsLineTest, acceptsOnlyKnownKeysAndValues)
{
    // A rejected line throws invalid_argument from the parser, whereas a bad file makes the
    // reader's constructor throw runtime_error.
    if (GetParam().valid)
        EXPECT_NO_THROW(vreader::parseReaderSettings(GetParam().line));
    else
        EXPECT_THROW(vreader::parseReaderSettings(GetParam().line), std::invalid_argument);
}

// Texts may hold more than one line, as the last-download case does. 4294967296 is 2^32, one more
// than the largest four-byte time. 2027-02-30 is rejected because that day does not exist.
INSTANTIATE_TEST_SUITE_P(
    Lines, SettingsLineTest,
    ::testing::Values(SettingsLineCase{"blanksAroundKeyAndValue", "  protocol =T0  ", true},
                      SettingsLineCase{"comment", "# colour = blue", true},
                      SettingsLineCase{"count", "remove-after = 12", true},
                      SettingsLineCase{"countWithJunk", "remove-after = 12x", false},
                      SettingsLineCase{"removeAtCommand", "remove-at = 0", true},
                      SettingsLineCase{"removeAtWithoutCount", "remove-at =", false},
                      SettingsLineCase{"stallAtCommand", "stall-at = 149", true},
                      SettingsLineCase{"stallAtNotACount", "stall-at = first", false},
                      SettingsLineCase{"muteAtCommand", "mute-at = 20", true},
                      SettingsLineCase{"negativeCount", "remove-after = -1", false},
                      SettingsLineCase{"unknownProtocol", "protocol = T2", false},
                      SettingsLineCase{"forcedAnswer", "force-answer = 00B0  6a82", true},
                      SettingsLineCase{"forcedAnswerWithoutAnswer", "force-answer = 00b0", false},
                      SettingsLineCase{"forcedAnswerOddDigits", "force-answer = 0b0 6a82", false},
                      SettingsLineCase{"forcedAnswerNotHex", "force-answer = 00b0 6g82", false},
                      SettingsLineCase{"relativeLogPath", "apdu-log = relative.log", false},
                      SettingsLineCase{"surname", "surname = 2 a355", true},
                      SettingsLineCase{"firstNamesWithEscape", "first-names = 1 1b5b324a41", true},
                      SettingsLineCase{"nameWithoutCodePage", "surname = a355", false},
                      SettingsLineCase{"codePageAbove255", "surname = 256 41", false},
                      SettingsLineCase{"nameOver35Bytes", "first-names = 1 41414141414141414141414141414141414141"
                                                          "414141414141414141414141414141414141", false},
                      SettingsLineCase{"cardNumber", "card-number = D000009876543210", true},
                      SettingsLineCase{"cardNumberTooShort", "card-number = D00000987654321", false},
                      SettingsLineCase{"cardNumberNotPrintable", "card-number = D00000987654321\x01", false},
                      SettingsLineCase{"expiryDate", "expiry-date = 2027-01-09", true},
                      SettingsLineCase{"expiryDateNotADay", "expiry-date = 2027-02-30", false},
                      SettingsLineCase{"expiryDateBefore1970", "expiry-date = 1969-12-31", false},
                      SettingsLineCase{"lastDownloadOfEachApplication", "last-download = g1 0\nlast-download = g2 1765000000", true},
                      SettingsLineCase{"lastDownloadWithoutApplication", "last-download = 1765000000", false},
                      SettingsLineCase{"lastDownloadBeyondACardTime", "last-download = g2 4294967296", false},
                      SettingsLineCase{"activityDays", "activity-days = 2025-11-01 400", true},
                      SettingsLineCase{"activityDaysWithoutCount", "activity-days = 2025-11-01", false},
                      SettingsLineCase{"profileG2Version2", "profile = g2v2", true},
                      SettingsLineCase{"profileUnknown", "profile = g2v3", false},
                      SettingsLineCase{"curveBrainpool384", "curve = brainpool-p384", true},
                      SettingsLineCase{"curveNotOffered", "curve = nist-p384", false},
                      SettingsLineCase{"linkCertificateUnwritten", "link-certificate = unwritten", true},
                      SettingsLineCase{"linkCertificateUnknown", "link-certificate = expired", false},
                      SettingsLineCase{"g1RootEuropean", "g1-root = european", true},
                      SettingsLineCase{"g1RootUnknown", "g1-root = erca", false},
                      SettingsLineCase{"unknownKey", "colour = blue", false},
                      SettingsLineCase{"keyWithoutValue", "card", false}),
    [](const auto& info) { return std::string(info.param.name); });

// atr[1] is T0. Its high nibble 8 means TD1 is the only interface byte, and its low nibble counts
// the historical bytes. With K historical bytes the ATR holds TS, T0, TD1, K bytes and TCK, which
// is 4 + K in total. XOR over T0 through TCK must come out to zero.
TEST(AtrTest, announcesT1InTd1AndClosesWithACheckByte)
{
    const auto atr = vreader::atrFor(vreader::Protocol::T1);
    ASSERT_GE(atr.size(), 4u);
    EXPECT_EQ(atr[1] & 0xF0, 0x80) << "only TD1 follows T0";
    EXPECT_EQ(atr[2], 0x01) << "TD1 offers T=1 and nothing after it";
    EXPECT_EQ(atr.size(), 3u + (atr[1] & 0x0F) + 1u) << "historical bytes and TCK";
    std::uint8_t check = 0;
    for (std::size_t i = 1; i < atr.size(); ++i)
        check ^= atr[i];
    EXPECT_EQ(check, 0) << "T0 to TCK XOR to zero";
}

// For T=0 no interface bytes and no TCK follow, so the ATR is TS, T0 and the K historical bytes, 2
// + K in total.
TEST(AtrTest, announcesNothingButHistoricalBytesForT0)
{
    const auto atr = vreader::atrFor(vreader::Protocol::T0);
    ASSERT_GE(atr.size(), 2u);
    EXPECT_EQ(atr[1] & 0xF0, 0x00);
    EXPECT_EQ(atr.size(), 2u + (atr[1] & 0x0F));
}

} // namespace
} // namespace e2e

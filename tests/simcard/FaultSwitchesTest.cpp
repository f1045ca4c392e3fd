/*
 * Tests the simulated card's fault options, each set through Options before the card is built:
 * answers delivered through GET RESPONSE chaining, forced answers matched by command prefix, one
 * file that refuses to be hashed, one shortened read, custom holder names, and removal after a
 * number of commands. Most tests send APDUs through transmit and compare the raw answers, status
 * words included. commandCount and present report how many commands the card counted and whether
 * it is still there.
 */
#include "CardTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace simcard::test {
namespace {

Bytes getResponse(std::uint8_t le)
{
    return {0x00, 0xC0, 0x00, 0x00, le};
}

// Selects the application and then the file before returning the card by value, so the reads in
// each test go to fid.
SimulatedDriverCard chainingCardOnFile(std::uint16_t fid)
{
    Options options;
    options.getResponseChaining = true;
    SimulatedDriverCard card(options);
    card.transmit(selectTachograph());
    card.transmit(selectFile(fid));
    return card;
}

// One chaining scenario: the read with its Le and the 61 xx status it must get, then the Le of
// each GET RESPONSE with the status it must get.
struct ChainCase {
    std::string name;
    std::uint16_t fid;
    std::uint16_t offset;
    std::uint8_t readLe;
    std::uint16_t firstStatus;
    std::vector<std::uint8_t> getResponseLes;
    std::vector<std::uint16_t> statuses; // one per GET RESPONSE
};

void PrintTo(const ChainCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class ChainingTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ChainingTest, DataArrivesThroughGetResponse)
{
    const auto& param = GetParam();
    SimulatedDriverCard card = chainingCardOnFile(param.fid);
    const Bytes first = card.transmit(readBinary(param.offset, param.readLe));
    // With chaining on, the read answers only with 61 xx, whose second byte is the number of bytes
    // waiting and 0x00 stands for 256.
    ASSERT_EQ(first.size(), 2u) << "data came with the 61 xx answer";
    ASSERT_EQ(statusOf(first), param.firstStatus);

    Bytes collected;
    for (std::size_t i = 0; i < param.getResponseLes.size(); ++i) {
        const Bytes part = card.transmit(getResponse(param.getResponseLes[i]));
        EXPECT_EQ(statusOf(part), param.statuses[i]) << "GET RESPONSE " << i;
        const Bytes data = dataOf(part);
        collected.insert(collected.end(), data.begin(), data.end());
    }
    // An Le of 0 asks for 256 bytes.
    const std::size_t length = param.readLe == 0 ? 256 : param.readLe;
    EXPECT_EQ(collected, slice(card.fileContent(param.fid), param.offset, length));
    // Once the chain has handed over everything, another GET RESPONSE gets 69 85.
    EXPECT_EQ(card.transmit(getResponse(0x10)), hex("69 85")) << "data left over after the chain";
}

// AllAtOnce takes all 143 bytes of 0x0520 at once. InTwoParts takes 0x80 bytes and is told 0x0F
// remain. LeBeyondWhatWaits asks for 0xFF at offset 100 and gets only the 43 bytes waiting.
// FullBlockAnnouncedAs6100 reads 256 bytes of 0x0504.
INSTANTIATE_TEST_SUITE_P(Card, ChainingTest,
                         ::testing::Values(ChainCase{"AllAtOnce", 0x0520, 0, 0x8F, 0x618F, {0x8F}, {0x9000}},
                                           ChainCase{"InTwoParts", 0x0520, 0, 0x8F, 0x618F, {0x80, 0x0F}, {0x610F, 0x9000}},
                                           ChainCase{"LeBeyondWhatWaits", 0x0520, 100, 0x2B, 0x612B, {0xFF}, {0x9000}},
                                           ChainCase{"FullBlockAnnouncedAs6100", 0x0504, 0, 0x00, 0x6100, {0x00}, {0x9000}}),
                         [](const auto& info) { return info.param.name; });

TEST(Chaining, AnswersWithoutDataStayAsTheyAre)
{
    Options options;
    options.getResponseChaining = true;
    SimulatedDriverCard card(options);
    EXPECT_EQ(card.transmit(selectTachograph()), hex("90 00"));
    // With no file selected the read fails with 69 86, and that answer comes as it is rather than
    // through 61 xx.
    EXPECT_EQ(card.transmit(readBinary(0, 1)), hex("69 86"));
}

TEST(Chaining, AnotherCommandForfeitsTheWaitingData)
{
    SimulatedDriverCard card = chainingCardOnFile(0x0520);
    card.transmit(readBinary(0, 0x10));
    // Any command between the read and GET RESPONSE drops the waiting data.
    card.transmit(selectFile(0x0521));
    EXPECT_EQ(card.transmit(getResponse(0x10)), hex("69 85"));
}

TEST(Chaining, WithoutChainingGetResponseHasNothingToGive)
{
    SimulatedDriverCard card;
    card.transmit(selectTachograph());
    card.transmit(selectFile(0x0520));
    EXPECT_EQ(statusOf(card.transmit(readBinary(0, 0x10))), 0x9000);
    EXPECT_EQ(card.transmit(getResponse(0x10)), hex("69 85"));
}

TEST(ForcedAnswers, FirstMatchingPrefixWinsAndTheCardDoesNotActOnIt)
{
    Options options;
    // The application select matches both the first and the second prefix and gets the first;
    // selectFile, which starts 00 A4 02, matches only the second.
    options.forcedAnswers = {{hex("00 A4 04"), hex("6A 82")},
                             {hex("00 A4"), hex("62 83")},
                             {hex("00 B0 00 00"), hex("01 02 03 90 00")}};
    SimulatedDriverCard card(options);
    EXPECT_EQ(card.transmit(selectTachograph()), hex("6A 82"));
    EXPECT_EQ(card.transmit(selectFile(0x0002)), hex("62 83"));
    EXPECT_EQ(card.transmit(readBinary(0, 0x10)), hex("01 02 03 90 00"));
    // A read at offset 1 matches no prefix, so the card answers itself, and because the forced
    // selects were not acted on, no file is selected.
    EXPECT_EQ(card.transmit(readBinary(1, 0x10)), hex("69 86")) << "the card itself never selected a file";
    // Forced answers are counted as commands.
    EXPECT_EQ(card.commandCount(), 4u);
}

// The refusal leaves no hash behind: a signature that followed would be of the file hashed before.
TEST(UnhashableFile, RefusesToHashOnlyThatFileOfDfTachograph)
{
    Options options;
    options.profile = Profile::G2_V1;
    options.unhashableFile = 0x0501;
    SimulatedDriverCard card(options);
    card.transmit(selectTachograph());
    card.transmit(selectFile(0x0520));
    EXPECT_EQ(card.transmit(performHash()), hex("90 00"));
    card.transmit(selectFile(0x0501));
    // After the refusal, the signature is refused as well instead of being made over the 0x0520
    // hash taken earlier.
    EXPECT_EQ(card.transmit(performHash()), hex("69 85"));
    EXPECT_EQ(card.transmit(computeSignature()), hex("69 85"));
    // Another application, selected by name, has its own 0x0501, which this option leaves
    // hashable.
    card.transmit(hex("00 A4 04 0C 06 FF 53 4D 52 44 54"));
    card.transmit(selectFile(0x0501));
    EXPECT_EQ(card.transmit(performHash()), hex("90 00")) << "DF Tachograph_G2's own file is hashed";
}

TEST(ShortenedRead, OnlyTheChosenReadComesOneByteShort)
{
    Options options;
    // Only READ BINARY commands are counted, starting from 1, so the second read, which is the
    // fourth command, returns 15 bytes with 90 00 while the reads before and after it are whole.
    options.shortenReadNumber = 2;
    SimulatedDriverCard card(options);
    card.transmit(selectTachograph());
    card.transmit(selectFile(0x0520));
    const Bytes& content = card.fileContent(0x0520);
    EXPECT_EQ(card.transmit(readBinary(0, 0x10)).size(), 0x10u + 2);
    const Bytes shortened = card.transmit(readBinary(0x10, 0x10));
    EXPECT_EQ(shortened.size(), 0x0Fu + 2);
    EXPECT_EQ(statusOf(shortened), 0x9000);
    EXPECT_EQ(dataOf(shortened), slice(content, 0x10, 0x0F));
    EXPECT_EQ(card.transmit(readBinary(0x20, 0x10)).size(), 0x10u + 2);
}

TEST(HolderNames, TakeTheirFieldsWithCodePageAndSpacePadding)
{
    Options options;
    // A three-byte surname is padded with spaces to 35 bytes after its code page, while 35
    // first-name bytes fill their field with no padding.
    options.surname = HolderName{2, {0xA3, 'U', 'K'}};
    options.firstNames = HolderName{5, Bytes(35, 0xB0)};
    const SimulatedDriverCard card(options);
    const SimulatedDriverCard standard;

    const Bytes& identification = card.fileContent(0x0520);
    Bytes surname{0x02, 0xA3, 'U', 'K'};
    surname.resize(36, ' ');
    Bytes firstNames{0x05};
    firstNames.resize(36, 0xB0);
    EXPECT_EQ(Bytes(identification.begin() + 65, identification.begin() + 101), surname);
    EXPECT_EQ(Bytes(identification.begin() + 101, identification.begin() + 137), firstNames);
    // The bytes before the surname's code page, and the file size, must match a standard card.
    EXPECT_EQ(Bytes(identification.begin(), identification.begin() + 65),
              Bytes(standard.fileContent(0x0520).begin(), standard.fileContent(0x0520).begin() + 65));
    EXPECT_EQ(identification.size(), standard.fileContent(0x0520).size());
}

TEST(HolderNames, RefuseMoreThanTheFieldHolds)
{
    Options options;
    // 36 bytes are more than the 35-byte field holds, so construction throws.
    options.surname = HolderName{1, Bytes(36, 'A')};
    EXPECT_THROW(SimulatedDriverCard{options}, std::invalid_argument);
}

TEST(Removal, CardGoesAwayAfterTheGivenNumberOfCommands)
{
    Options options;
    // The count includes the command that removes the card: the second command is answered, then
    // the card is absent, and later commands throw without being counted.
    options.removedAfterCommands = 2;
    SimulatedDriverCard card(options);
    EXPECT_TRUE(card.present());
    card.transmit(selectTachograph());
    EXPECT_TRUE(card.present());
    EXPECT_EQ(card.transmit(selectFile(0x0520)), hex("90 00")) << "the last command is still answered";
    EXPECT_FALSE(card.present());
    EXPECT_THROW(card.transmit(readBinary(0, 1)), std::logic_error);
    EXPECT_EQ(card.commandCount(), 2u);
}

TEST(Removal, ZeroCommandsMeansNoCardAtAll)
{
    Options options;
    // A count of zero means the card is absent from the moment it is built.
    options.removedAfterCommands = 0;
    SimulatedDriverCard card(options);
    EXPECT_FALSE(card.present());
    EXPECT_THROW(card.transmit(selectTachograph()), std::logic_error);
}

} // namespace
} // namespace simcard::test

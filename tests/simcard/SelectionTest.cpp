/*
 * Checks SELECT under both selection modes. Each case sends its APDUs to a fresh card built with
 * that Selection and expects one status word per command. Compliant mode finds MF files only
 * outside the application and application files only inside it. Lenient mode also finds MF files
 * from inside the application, but still refuses unknown ones. The standalone tests check what
 * stays current after a refused or repeated selection.
 */
#include "CardTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace simcard::test {
namespace {

struct SelectionCase {
    std::string name;
    Selection selection;
    std::vector<std::pair<Bytes, std::uint16_t>> commandsAndStatus;
};

void PrintTo(const SelectionCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class SelectionTest : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SelectionTest, AnswersEachCommandWithTheExpectedStatus)
{
    Options options;
    options.selection = GetParam().selection;
    SimulatedDriverCard card(options);
    for (const auto& [command, expected] : GetParam().commandsAndStatus) {
        // commandCount in the failure message tells which command of the list went wrong.
        EXPECT_EQ(statusOf(card.transmit(command)), expected) << "command " << card.commandCount();
    }
}

// MF selection with P1 P2 00 00 and no data field.
const Bytes SELECT_MF = hex("00 A4 00 00");

// File identifiers must be two bytes, so one or three give 6700. P2 00 and P1 08 are refused with
// 6A86. CLA 10 or 80 gets 6E00 and INS CA gets 6D00. A two-byte header is a wrong length. An
// unknown name leaves no application current, so 0x0520 is not found afterwards.
INSTANTIATE_TEST_SUITE_P(
    Card, SelectionTest,
    ::testing::Values(
        SelectionCase{"MfFilesFoundBeforeTheApplication", Selection::COMPLIANT,
                      {{selectFile(0x0002), 0x9000}, {selectFile(0x0005), 0x9000}}},
        SelectionCase{"ApplicationFilesNotFoundFromTheMf", Selection::COMPLIANT,
                      {{selectFile(0x0520), 0x6A82}, {selectFile(0x0501), 0x6A82}}},
        SelectionCase{"CompliantRefusesMfFilesInsideTheApplication", Selection::COMPLIANT,
                      {{selectTachograph(), 0x9000}, {selectFile(0x0002), 0x6A82}, {selectFile(0x0005), 0x6A82},
                       {selectFile(0x0520), 0x9000}}},
        SelectionCase{"LenientFindsMfFilesInsideTheApplication", Selection::LENIENT,
                      {{selectTachograph(), 0x9000}, {selectFile(0x0002), 0x9000}, {selectFile(0x0005), 0x9000},
                       {selectFile(0x0520), 0x9000}}},
        SelectionCase{"LenientStillRefusesUnknownFiles", Selection::LENIENT,
                      {{selectTachograph(), 0x9000}, {selectFile(0x1234), 0x6A82}, {selectFile(0x3F00), 0x6A82}}},
        SelectionCase{"UnknownApplicationName", Selection::COMPLIANT,
                      {{hex("00 A4 04 0C 06 FF 54 41 43 48 4E"), 0x6A82}, {hex("00 A4 04 0C 05 FF 54 41 43 48"), 0x6A82},
                       {selectFile(0x0520), 0x6A82}}},
        SelectionCase{"SelectMfLeavesTheApplication", Selection::COMPLIANT,
                      {{selectTachograph(), 0x9000}, {SELECT_MF, 0x9000}, {selectFile(0x0002), 0x9000},
                       {selectFile(0x0520), 0x6A82}}},
        SelectionCase{"IdentifierOfWrongLength", Selection::COMPLIANT,
                      {{selectTachograph(), 0x9000}, {hex("00 A4 02 0C 01 05"), 0x6700},
                       {hex("00 A4 02 0C 03 05 20 00"), 0x6700}}},
        SelectionCase{"UnsupportedSelectParameters", Selection::COMPLIANT,
                      {{hex("00 A4 04 00 06 FF 54 41 43 48 4F"), 0x6A86}, {hex("00 A4 08 0C 02 05 20"), 0x6A86}}},
        SelectionCase{"ClassAndInstructionChecks", Selection::COMPLIANT,
                      {{hex("10 A4 04 0C 06 FF 54 41 43 48 4F"), 0x6E00}, {hex("80 A4 04 0C 06 FF 54 41 43 48 4F"), 0x6E00},
                       {hex("00 CA 00 00 00"), 0x6D00}, {hex("00 A4"), 0x6700}}}),
    [](const auto& info) { return info.param.name; });

TEST(SelectionState, RefusedSelectionKeepsTheCurrentFile)
{
    SimulatedDriverCard card;
    card.transmit(selectTachograph());
    card.transmit(selectFile(0x0520));
    // The refused selection keeps EF 0x0520 current, so reading 0x8F (143) bytes returns its whole
    // content.
    ASSERT_EQ(statusOf(card.transmit(selectFile(0x0002))), 0x6A82);
    const Bytes answer = card.transmit(readBinary(0, 0x8F));
    EXPECT_EQ(dataOf(answer), card.fileContent(0x0520));
}

TEST(SelectionState, SelectingTheApplicationLeavesNoCurrentFile)
{
    SimulatedDriverCard card;
    card.transmit(selectTachograph());
    card.transmit(selectFile(0x0520));
    // Reselecting the application clears the current EF, so READ BINARY gets 6986.
    card.transmit(selectTachograph());
    EXPECT_EQ(statusOf(card.transmit(readBinary(0, 1))), 0x6986);
}

TEST(SelectionState, LenientSelectionInsideTheApplicationReadsTheMfFile)
{
    Options options;
    options.selection = Selection::LENIENT;
    SimulatedDriverCard card(options);
    card.transmit(selectTachograph());
    card.transmit(selectFile(0x0002));
    // transmit returns the data followed by status 90 00, so the expected answer is the MF file's
    // content with those two bytes appended.
    EXPECT_EQ(card.transmit(readBinary(0, 25)), [&] {
        Bytes expected = card.fileContent(0x0002);
        expected.insert(expected.end(), {0x90, 0x00});
        return expected;
    }());
}

} // namespace
} // namespace simcard::test

/*
 * Table test for printableName, which turns card bytes from a card code page into text for a
 * terminal charset. What cannot be shown becomes '?', including control characters, positions the
 * code page leaves undefined and characters the charset lacks. Trailing zero padding is dropped
 * and unknown code pages are read as Latin-1.
 */
#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "text/PrintableName.h"

namespace {

// `cardBytes` are the raw bytes from the card, `codePage` is the card's code page number and
// `charset` is the terminal's character set.
struct NameCase {
    std::string name;
    std::string cardBytes;
    std::uint8_t codePage;
    std::string charset;
    std::string expected;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class Printing : public testing::TestWithParam<NameCase> {};

TEST_P(Printing, ConvertsFromTheCodePageAndReplacesWhatCannotBeShown)
{
    const auto& c = GetParam();
    EXPECT_EQ(printableName(c.cardBytes, c.codePage, c.charset), c.expected);
}

const std::string UTF8 = "UTF-8";
const std::string ASCII = "ANSI_X3.4-1968"; // what the C locale reports

// Literals are split as in "A\x9B" "31mB" because a hex escape would otherwise swallow the
// following hex digits. Zero bytes need the std::string length constructor, since a plain literal
// would end at the first zero.
INSTANTIATE_TEST_SUITE_P(
    Names, Printing,
    testing::Values(
        NameCase{"PlainAsciiUnchanged", "ERIKA MARIA", 1, ASCII, "ERIKA MARIA"},
        NameCase{"Latin1", "M\xDCLLER", 1, UTF8, "M\u00DCLLER"},
        NameCase{"Latin2", "\xA3UKASZ \xA9", 2, UTF8, "\u0141UKASZ \u0160"},
        NameCase{"Cyrillic8859_5", "\xB8\xD2\xD0\xDD", 5, UTF8, "\u0418\u0432\u0430\u043D"},
        NameCase{"Koi8R", "\xE9\xD7\xC1\xCE", 80, UTF8, "\u0418\u0432\u0430\u043D"},
        NameCase{"Koi8U", "\xB4", 85, UTF8, "\u0404"},
        NameCase{"Greek8859_7", "\xC1", 7, UTF8, "\u0391"},
        NameCase{"UnknownCodePageReadAsLatin1", "\xE9", 0xFF, UTF8, "\u00E9"},
        NameCase{"NeverPublishedPart12ReadAsLatin1", "\xE9", 12, UTF8, "\u00E9"},
        NameCase{"EscapeSequenceDisarmed", "\x1B[2J\x1B]0;x\x07OK", 1, UTF8, "?[2J?]0;x?OK"},
        NameCase{"C1ControlsReplaced", "A\x9B" "31mB\x85", 1, UTF8, "A?31mB?"},
        NameCase{"Koi8PseudographicsAreNoControls", "\x80", 80, UTF8, "\u2500"},
        NameCase{"UndefinedPositionReplaced", "A\xA5" "B", 3, UTF8, "A?B"},
        NameCase{"UnshowableInAsciiReplaced", "M\xDCLLER", 1, ASCII, "M?LLER"},
        NameCase{"ShowableInTheTerminalsCodePage", "\xA3", 2, "ISO-8859-2", "\xA3"},
        NameCase{"TrailingZeroPaddingDropped", std::string("ANNA\0\0\0", 7), 1, UTF8, "ANNA"},
        NameCase{"InnerZeroByteReplaced", std::string("AN\0NA", 5), 1, UTF8, "AN?NA"}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

} // namespace

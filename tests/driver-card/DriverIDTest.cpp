/*
 * Checks how DriverID decodes a 143-byte identification record. It covers the card number kept
 * byte for byte or filtered, surnames and prenames with outer spaces dropped and inner runs cut to
 * one, the code page byte before each name, the issuing state, and two dates read as seconds.
 * identification() writes the strings over a 0x7E fill, so a stray byte reaching a getter shows up
 * as '~'. Any other record size is refused with a runtime_error.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DriverID.h"

namespace {

using merlocard::DriverID;

// resize also cuts a longer text, so padded("X", 16) is "X" plus 15 pads.
std::string padded(std::string text, std::size_t size, char pad = ' ')
{
    text.resize(size, pad);
    return text;
}

// Fields outside the card number and the two names are filled with bytes that must not leak into them.
std::vector<std::uint8_t> identification(const std::string& cardNumber, const std::string& surname,
                                         const std::string& prename)
{
    // The card number starts at byte 1 (16 bytes), the surname at 66 and the prename at 102 (35
    // bytes each). Tests write bytes 0, 65, 101 and the dates at 53 and 61 themselves. Each string
    // must fit its field, since std::copy writes every byte it is given.
    std::vector<std::uint8_t> record(143, 0x7E);
    std::copy(cardNumber.begin(), cardNumber.end(), record.begin() + 1);
    std::copy(surname.begin(), surname.end(), record.begin() + 66);
    std::copy(prename.begin(), prename.end(), record.begin() + 102);
    return record;
}

struct TrimCase {
    std::string name;
    std::string field; // 35 bytes
    std::string expected;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const TrimCase& c, std::ostream* os)
{
    *os << c.name;
}

class NameTrimming : public testing::TestWithParam<TrimCase> {};

TEST_P(NameTrimming, AppliesToSurnamesAndPrenames)
{
    const auto& c = GetParam();
    // A shorter field would leave 0x7E bytes inside the name and a longer one would spill over.
    ASSERT_EQ(c.field.size(), 35u);
    // Each field is run once as surname and once as prename, the other name being blank, so both
    // are trimmed alike.
    const DriverID asSurname(identification(padded("X", 16), c.field, padded("", 35)));
    const DriverID asPrename(identification(padded("X", 16), padded("", 35), c.field));
    EXPECT_EQ(asSurname.getSurnames(), c.expected);
    EXPECT_EQ(asPrename.getPrenames(), c.expected);
}

// Case names become test names and must be unique identifiers. OneTrailingSpace is a space, 33 Ys
// and a space (35 bytes), so both ends go. The NUL and tab cases show that these bytes are not
// trimmed as spaces.
INSTANTIATE_TEST_SUITE_P(
    Fields, NameTrimming,
    testing::Values(TrimCase{"InnerAndOuterRuns", padded("  ALPHA  BETA", 35), "ALPHA BETA"},
                    TrimCase{"SingleSpacesStay", padded("ANNA MARIA LUISE", 35), "ANNA MARIA LUISE"},
                    TrimCase{"OneTrailingSpace", padded("", 1) + padded("Y", 33, 'Y') + " ", std::string(33, 'Y')},
                    TrimCase{"FullFieldUntouched", std::string(35, 'Z'), std::string(35, 'Z')},
                    TrimCase{"AllSpacesGiveEmpty", padded("", 35), ""},
                    TrimCase{"LongInnerRun", padded("A          B", 35), "A B"},
                    TrimCase{"BytesAbove7FKept", padded("M\xDC" "LLER  \xC9MILE", 35), "M\xDC" "LLER \xC9MILE"},
                    TrimCase{"ZeroPaddingKept", padded("NAME", 35, '\0'), padded("NAME", 35, '\0')},
                    TrimCase{"TabsAreNoSpaces", padded("\t A \t", 35), "\t A \t"}),
    [](const testing::TestParamInfo<TrimCase>& info) { return info.param.name; });

TEST(DriverID, KeepsTheCardNumberByteForByte)
{
    // The length constructor keeps the embedded NUL: 14 bytes plus "7a" make 16, returned with the
    // space, NUL and lower case intact.
    const std::string number("DF0000123456 \0" "7a", 16);
    const DriverID id(identification(number, padded("S", 35), padded("P", 35)));
    EXPECT_EQ(id.getCardNum(), number);
    EXPECT_EQ(id.getCardNum().size(), 16u);
}

TEST(DriverID, FilteredCardNumberKeepsOnlyUpperCaseLettersAndDigits)
{
    const DriverID spaces(identification("D1234567890ABC  ", padded("", 35), padded("", 35)));
    EXPECT_EQ(spaces.getFilteredCardNum(), "D1234567890ABC");
    // From "ab12-\0.Z 9" plus six 'x', the lower-case letters, '-', NUL, '.' and space are
    // dropped, leaving "12Z9".
    const DriverID mixed(identification(std::string("ab12-\0.Z 9", 10) + "xxxxxx", padded("", 35), padded("", 35)));
    EXPECT_EQ(mixed.getFilteredCardNum(), "12Z9");
}

TEST(DriverID, TakesEachNamesCodePageFromTheByteBeforeItsField)
{
    // The getters return 0xB3 and 0xE9 as stored, so the code page bytes are reported, not used
    // for conversion.
    auto record = identification(padded("X", 16), padded("S\xB3", 35), padded("P\xE9", 35));
    record[65] = 0x02;
    record[101] = 0x55;
    const DriverID id(record);
    EXPECT_EQ(id.getSurnamesCodePage(), 0x02);
    EXPECT_EQ(id.getPrenamesCodePage(), 0x55);
    EXPECT_EQ(id.getSurnames(), "S\xB3");
    EXPECT_EQ(id.getPrenames(), "P\xE9");
}

TEST(DriverID, TakesTheIssuingStateAndTheCardsDatesFromTheirFields)
{
    auto record = identification(padded("X", 16), padded("", 35), padded("", 35));
    record[0] = 0x0D;
    const std::vector<std::uint8_t> issue{0x60, 0xB5, 0x78, 0x80};  // 2021-06-01 00:00:00
    const std::vector<std::uint8_t> expiry{0x6A, 0x1C, 0xCB, 0x7F}; // 2026-05-31 23:59:59
    // Each date is four big-endian bytes of seconds since the Unix epoch: 0x60B57880 is
    // 1622505600. The expiry keeps 23:59:59.
    std::copy(issue.begin(), issue.end(), record.begin() + 53);
    std::copy(expiry.begin(), expiry.end(), record.begin() + 61);
    const DriverID id(record);
    EXPECT_EQ(id.getIssuingMemberState(), 0x0D);
    EXPECT_EQ(id.getIssueDate(), std::chrono::sys_days{std::chrono::year{2021} / 6 / 1});
    EXPECT_EQ(id.getExpiryDate(),
              std::chrono::sys_days{std::chrono::year{2026} / 5 / 31} + std::chrono::seconds{86399});
}

TEST(DriverID, RefusesAnyRecordSizeButTheIdentificationsOne)
{
    // The message must end with the actual size and match verbatim, including the space before the
    // comma.
    for (std::size_t size : {0, 142, 144}) {
        EXPECT_THAT([&] { DriverID{std::vector<std::uint8_t>(size, ' ')}; },
                    testing::ThrowsMessage<std::runtime_error>(
                        testing::StrEq("merlocard::DriverID::DriverID(): Cannot construct object: Wrong card_data "
                                       "size: Expected 143 , got "
                                       + std::to_string(size))));
    }
}

} // namespace

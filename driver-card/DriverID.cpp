/*
 * Decodes the 143-byte identification record into text fields and times. After the size check
 * every field is cut out at a fixed offset and the names are stripped of space padding. The
 * getters return copies of what the constructor stored.
 */
#include "DriverID.h"

#include <regex>

#include "BigEndian.h"
#include <stdexcept>

namespace merlocard {

namespace {

// The whole record must be exactly this long; checkSize throws std::runtime_error for any other
// size, so the unchecked indexing below stays inside it.
constexpr std::size_t RECORD_SIZE = 143;
constexpr std::size_t ISSUING_MEMBER_STATE_OFFSET = 0;
constexpr std::size_t CARD_NUMBER_OFFSET = 1;
constexpr std::size_t CARD_NUMBER_SIZE = 16;
constexpr std::size_t SURNAME_OFFSET = 66;
constexpr std::size_t PRENAME_OFFSET = 102;
constexpr std::size_t NAME_SIZE = 35;
constexpr std::size_t ISSUE_DATE_OFFSET = 53;
constexpr std::size_t EXPIRY_DATE_OFFSET = 61;

std::chrono::sys_seconds timeRealAt(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    // A big-endian count of seconds since the Unix epoch, read through the range-checked reader.
    return std::chrono::sys_seconds{std::chrono::seconds{BigEndianReader(bytes).u32(offset)}};
}

std::string textAt(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t size)
{
    // Bytes are copied as they are, with padding and code page untouched; the caller's range must
    // lie inside the record.
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                       bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

// Leading and trailing spaces go, inner runs of spaces shrink to one.
std::string trimmedName(const std::string& field)
{
    static const std::regex padding("^ +| +$|( ) +", std::regex::ECMAScript);
    // Groups that take no part leave $1 empty, so runs at either edge vanish and inner runs keep
    // their one captured space: "  A  B " becomes "A B".
    return std::regex_replace(field, padding, "$1");
}

void checkSize(const std::vector<std::uint8_t>& cardData)
{
    if (cardData.size() != RECORD_SIZE) {
        throw std::runtime_error(std::string("merlocard::DriverID::DriverID(): Cannot construct object: ")
                                 + "Wrong card_data size: Expected " + std::to_string(RECORD_SIZE) + " , got "
                                 + std::to_string(cardData.size()));
    }
}

bool isUpperCaseLetterOrDigit(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

DriverID::DriverID(const std::vector<std::uint8_t>& cardData)
{
    checkSize(cardData);
    cardNum = textAt(cardData, CARD_NUMBER_OFFSET, CARD_NUMBER_SIZE);
    surnames = trimmedName(textAt(cardData, SURNAME_OFFSET, NAME_SIZE));
    prenames = trimmedName(textAt(cardData, PRENAME_OFFSET, NAME_SIZE));
    // Each name is preceded by its code page byte, at offsets 65 and 101.
    surnamesCodePage = cardData[SURNAME_OFFSET - 1];
    prenamesCodePage = cardData[PRENAME_OFFSET - 1];
    issuingMemberState = cardData[ISSUING_MEMBER_STATE_OFFSET];
    issueDate = timeRealAt(cardData, ISSUE_DATE_OFFSET);
    expiryDate = timeRealAt(cardData, EXPIRY_DATE_OFFSET);
}

std::string DriverID::getCardNum() const
{
    return cardNum;
}

std::string DriverID::getFilteredCardNum() const
{
    std::string filtered = cardNum;
    // For example "AB12 34cd-56" becomes "AB123456": spaces, punctuation and lower-case letters
    // all go.
    std::erase_if(filtered, [](char c) { return !isUpperCaseLetterOrDigit(c); });
    return filtered;
}

std::string DriverID::getSurnames() const
{
    return surnames;
}

std::string DriverID::getPrenames() const
{
    return prenames;
}

std::uint8_t DriverID::getSurnamesCodePage() const
{
    return surnamesCodePage;
}

std::uint8_t DriverID::getPrenamesCodePage() const
{
    return prenamesCodePage;
}

std::uint8_t DriverID::getIssuingMemberState() const
{
    return issuingMemberState;
}

std::chrono::sys_seconds DriverID::getIssueDate() const
{
    return issueDate;
}

std::chrono::sys_seconds DriverID::getExpiryDate() const
{
    return expiryDate;
}

} // namespace merlocard

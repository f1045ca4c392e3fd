#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace merlocard {

// Card number, issuing state, dates and holder names taken from the 143-byte identification record.
class DriverID {
public:
    explicit DriverID(const std::vector<std::uint8_t>& cardData);

    std::string getCardNum() const;
    // Only A to Z and 0 to 9 kept.
    std::string getFilteredCardNum() const;
    std::string getSurnames() const;
    std::string getPrenames() const;
    // The code page each name is stored in: the byte before its field.
    std::uint8_t getSurnamesCodePage() const;
    std::uint8_t getPrenamesCodePage() const;
    // cardIssuingMemberState, a NationNumeric code.
    std::uint8_t getIssuingMemberState() const;
    std::chrono::sys_seconds getIssueDate() const;
    std::chrono::sys_seconds getExpiryDate() const;

private:
    std::string cardNum;
    std::string surnames;
    std::string prenames;
    std::uint8_t surnamesCodePage;
    std::uint8_t prenamesCodePage;
    std::uint8_t issuingMemberState;
    std::chrono::sys_seconds issueDate;
    std::chrono::sys_seconds expiryDate;
};

} // namespace merlocard

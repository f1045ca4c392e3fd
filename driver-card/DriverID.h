#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace merlocard {

// Card number and holder names taken from the 143-byte identification record.
class DriverID {
public:
    explicit DriverID(const std::vector<std::uint8_t>& cardData);

    std::string getCardNum() const;
    // Only A to Z and 0 to 9 kept.
    std::string getFilteredCardNum() const;
    std::string getSurnames() const;
    std::string getPrenames() const;

private:
    std::string cardNum;
    std::string surnames;
    std::string prenames;
};

} // namespace merlocard

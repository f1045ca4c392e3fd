/*
 * Models short command and response APDUs as plain structs and serialises them. A command becomes
 * its four header bytes, an optional Lc with its data, and an optional Le. A response becomes its
 * data followed by SW1 and SW2.
 */
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace zizu_rav {

// Short APDUs only (ISO/IEC 7816-4): no extended length, no command chaining.
struct CommandApdu {
    std::uint8_t cla;
    std::uint8_t ins;
    std::uint8_t p1;
    std::uint8_t p2;
    std::uint16_t le; // 0xFFFF: the command has no Le byte
    std::vector<std::uint8_t> data;

    static constexpr std::uint16_t NO_LE = 0xFFFF;

    std::vector<std::uint8_t> toBytes() const
    {
        // Lc is a single byte, so more than 255 data bytes cannot be sent.
        if (data.size() > 255) {
            throw std::invalid_argument("Command chaining not supported");
        }
        std::vector<std::uint8_t> bytes{cla, ins, p1, p2};
        if (!data.empty()) {
            bytes.push_back(static_cast<std::uint8_t>(data.size()));
            bytes.insert(bytes.end(), data.begin(), data.end());
        }
        if (le == NO_LE) {
            return bytes;
        }
        // Le 256 is sent as 00, its short-APDU encoding; 257 to 65534 throw.
        if (le > 256) {
            throw std::invalid_argument("LE larger than response size");
        }
        bytes.push_back(static_cast<std::uint8_t>(le & 0xFF));
        return bytes;
    }
};

struct ResponseApdu {
    std::uint8_t sw1;
    std::uint8_t sw2;
    std::vector<std::uint8_t> data;

    std::vector<std::uint8_t> toBytes() const
    {
        std::vector<std::uint8_t> bytes = data;
        bytes.push_back(sw1);
        bytes.push_back(sw2);
        return bytes;
    }
};

} // namespace zizu_rav

#pragma once

#include "SimulatedDriverCard.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace simcard {

// A short command APDU taken apart (ISO/IEC 7816-3 cases 1 to 4).
struct Command {
    std::uint8_t cla = 0;
    std::uint8_t ins = 0;
    std::uint8_t p1 = 0;
    std::uint8_t p2 = 0;
    Bytes data;
    std::optional<std::size_t> le; // 1 to 256; absent when the command has no Le byte
};

// Nothing when the bytes are no well-formed short APDU.
std::optional<Command> parseCommand(const Bytes& bytes);

// An answer before it goes out: data and status word.
struct Response {
    Bytes data;
    std::uint16_t sw = 0;

    Bytes toBytes() const;
};

namespace sw {
inline constexpr std::uint16_t OK = 0x9000;
inline constexpr std::uint16_t WRONG_LENGTH = 0x6700;
inline constexpr std::uint16_t SECURITY_STATUS_NOT_SATISFIED = 0x6982;
inline constexpr std::uint16_t CONDITIONS_NOT_SATISFIED = 0x6985;
inline constexpr std::uint16_t NO_CURRENT_EF = 0x6986;
inline constexpr std::uint16_t FILE_NOT_FOUND = 0x6A82;
inline constexpr std::uint16_t INCORRECT_P1_P2 = 0x6A86;
inline constexpr std::uint16_t OFFSET_OUTSIDE_EF = 0x6B00;
inline constexpr std::uint16_t INS_NOT_SUPPORTED = 0x6D00;
inline constexpr std::uint16_t CLA_NOT_SUPPORTED = 0x6E00;
inline constexpr std::uint8_t MORE_DATA = 0x61;
} // namespace sw

} // namespace simcard

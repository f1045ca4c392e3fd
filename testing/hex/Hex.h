// Hex text of bytes, as the test tools, logs and fixtures write and read it.
#pragma once

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testhex {

// Lowercase, no separators.
inline std::string toHex(const std::vector<std::uint8_t>& bytes)
{
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (const auto byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// Pairs of digits in either case and nothing else; anything else is refused rather than
// silently dropped, so a mistyped fixture or control line cannot pass as a shorter one.
inline std::vector<std::uint8_t> bytesOfHex(std::string_view text)
{
    if (text.size() % 2 != 0)
        throw std::invalid_argument("odd number of hex digits: " + std::string(text));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        std::uint8_t byte = 0;
        const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
        if (error != std::errc{} || end != text.data() + i + 2)
            throw std::invalid_argument("not hex: " + std::string(text));
        bytes.push_back(byte);
    }
    return bytes;
}

} // namespace testhex

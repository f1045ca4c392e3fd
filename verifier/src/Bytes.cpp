/*
 * Formats bytes as lowercase hexadecimal, which fidText and hexOf use to show file identifiers and
 * key identifiers.
 */
#include "Bytes.h"

#include "verifier/Report.h"

namespace merlocard::verifier {

std::string hexText(ByteView bytes)
{
    constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (const std::uint8_t byte : bytes) {
        // The high nibble comes first, so 0xC1 becomes "c1".
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0x0F];
    }
    return text;
}

std::string fidText(std::uint16_t fid)
{
    // The FID is split big-endian into two bytes, so it always has four digits: 0x520 becomes
    // "0x0520".
    const std::uint8_t bytes[]{static_cast<std::uint8_t>(fid >> 8), static_cast<std::uint8_t>(fid)};
    return "0x" + hexText(bytes);
}

std::string hexOf(const KeyIdentifier& identifier)
{
    return hexText(identifier);
}

} // namespace merlocard::verifier

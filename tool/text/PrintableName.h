#pragma once

#include <cstdint>
#include <string>

// A holder name from the card, stored in the card's 8-bit `codePage` (1 to 16: ISO/IEC 8859-n, 80: KOI8-R,
// 85: KOI8-U, anything else read as ISO/IEC 8859-1), as text in `charset` for a terminal.
// Control characters and characters that `charset` cannot show become '?'; zero-byte padding at the end goes.
std::string printableName(const std::string& cardBytes, std::uint8_t codePage, const std::string& charset);

// The character set of the terminal according to the locale (LC_CTYPE) in force.
std::string terminalCharset();

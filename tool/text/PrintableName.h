#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A holder name from the card, stored in the card's 8-bit `codePage` (1 to 16: ISO/IEC 8859-n, 80: KOI8-R,
// 85: KOI8-U, anything else read as ISO/IEC 8859-1), as text in `charset` for a terminal.
// Control characters and characters that `charset` cannot show become '?'; zero-byte padding at the end goes.
std::string printableName(const std::string& cardBytes, std::uint8_t codePage, const std::string& charset);

// Text that the tool did not write and that should be ASCII or UTF-8 (a reader's name), as text in `charset`:
// control characters, bytes that are no UTF-8 and characters that `charset` cannot show become '?'. A line that
// shows such text can never carry a terminal escape.
std::string printableText(std::string_view text, const std::string& charset);

// A card number (an IA5 string) from a card or a file, filtered as a holder name is.
std::string printableCardNumber(const std::string& cardNumber, const std::string& charset);

// The character set of the terminal according to the locale (LC_CTYPE) in force.
std::string terminalCharset();

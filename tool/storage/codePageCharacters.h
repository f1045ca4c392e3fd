#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The characters of the card's 8-bit code pages (1 to 16: ISO/IEC 8859-n, 80: KOI8-R, 85: KOI8-U; anything
// else, and the never published 8859-12, read as 8859-1), in fixed tables, so that no locale or converter of
// the machine changes a name.

// The Unicode character at `byte` of `codePage`; 0 where the code page has none. Bytes below 0x80 are ASCII.
char16_t characterOf(std::uint8_t byte, std::uint8_t codePage);

// A letter of these code pages in ASCII letters, as machine-readable travel documents write names (ICAO Doc 9303:
// "Ü" is "UE", "Ж" is "ZH", "Θ" is "TH"; other accents go); nothing for a character that is no letter, or a letter
// of a script with no such table here (Arabic, Hebrew, Thai).
std::optional<std::string_view> asciiLettersOf(char16_t character);

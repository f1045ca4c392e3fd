#pragma once

#include <cstdint>
#include <string>

// A holder name from the card, in its 8-bit `codePage`, in ASCII for a file name: ASCII is kept, every other letter
// is written in ASCII letters by a fixed table (asciiLettersOf), whatever the machine's locale; other characters go.
std::string asciiName(const std::string& cardBytes, std::uint8_t codePage);

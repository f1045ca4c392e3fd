/*
 * Looks up each byte in the code page table and skips zeros. It keeps ASCII as it is and spells
 * other letters through the fixed table. A character that has no spelling is dropped.
 */
#include "storage/asciiName.h"

#include "storage/codePageCharacters.h"

std::string asciiName(const std::string& cardBytes, std::uint8_t codePage)
{
    std::string name;
    for (const char byte : cardBytes) {
        const char16_t character = characterOf(static_cast<std::uint8_t>(byte), codePage);
        if (character == 0) {
            continue; // zero padding, or a byte the code page leaves undefined
        }
        if (character < 0x80) {
            name += static_cast<char>(character);
        } else if (const auto letters = asciiLettersOf(character)) {
            name += *letters;
        }
    }
    return name;
}

/*
 * Renders a card name for the terminal one byte at a time through iconv. Each byte goes from its
 * 8-bit code page to a wide character, then to the terminal's charset. A byte that fails either
 * step, or that is a control character, becomes '?'. Working byte by byte keeps one bad byte from
 * losing the whole name.
 */
#include "text/PrintableName.h"

#include <cerrno>
#include <optional>
#include <system_error>

#include <iconv.h>
#include <langinfo.h>

namespace {

constexpr std::uint8_t KOI8_R = 80;
constexpr std::uint8_t KOI8_U = 85;
constexpr char REPLACEMENT = '?';
const std::string FALLBACK_CODE_PAGE = "ISO-8859-1";

std::string codePageName(std::uint8_t codePage)
{
    // 1 to 16 name ISO 8859 parts directly, 80 and 85 the two KOI8 pages, and any other code reads
    // as Latin-1.
    if (codePage >= 1 && codePage <= 16) {
        return "ISO-8859-" + std::to_string(codePage);
    }
    if (codePage == KOI8_R) {
        return "KOI8-R";
    }
    if (codePage == KOI8_U) {
        return "KOI8-U";
    }
    return FALLBACK_CODE_PAGE;
}

// One iconv conversion descriptor; closed on destruction.
class Conversion {
public:
    Conversion(const std::string& to, const std::string& from)
        : descriptor(::iconv_open(to.c_str(), from.c_str()))
    {
        if (!isOpen()) {
            throw std::system_error(errno, std::generic_category(), "iconv_open(" + to + ", " + from + ")");
        }
    }
    ~Conversion() { ::iconv_close(descriptor); }
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    // Nothing when any of the input cannot be converted.
    std::optional<std::string> convert(std::string input) const
    {
        ::iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
        std::string output(input.size() * 8 + 16, '\0');
        char* in = input.data();
        std::size_t inLeft = input.size();
        char* out = output.data();
        std::size_t outLeft = output.size();
        // The second call, with no input, flushes any pending shift state into the output; a
        // failure of either call gives nothing.
        if (::iconv(descriptor, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)
            || ::iconv(descriptor, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1)) {
            return std::nullopt;
        }
        output.resize(output.size() - outLeft);
        return output;
    }

private:
    bool isOpen() const { return descriptor != reinterpret_cast<iconv_t>(-1); }

    iconv_t descriptor;
};

// ISO/IEC 8859-12 was never published; glibc has no such code page either.
std::string availableCodePage(std::uint8_t codePage)
{
    const std::string name = codePageName(codePage);
    // Opened only as a test and closed at once. A page the local iconv does not know falls back to
    // Latin-1, so Conversion does not throw for it.
    const iconv_t probe = ::iconv_open("WCHAR_T", name.c_str());
    if (probe == reinterpret_cast<iconv_t>(-1)) {
        return FALLBACK_CODE_PAGE;
    }
    ::iconv_close(probe);
    return name;
}

bool isControl(wchar_t character)
{
    // C0 controls, DEL and the C1 range are shown as '?', so none of them reaches the terminal.
    return character < 0x20 || (character >= 0x7F && character <= 0x9F);
}

std::string withoutZeroPadding(std::string bytes)
{
    const auto end = bytes.find_last_not_of('\0');
    // Only trailing zeros are cut, and an all-zero field becomes empty. A zero inside converts to
    // character 0, a control, so it prints as '?'.
    bytes.resize(end == std::string::npos ? 0 : end + 1);
    return bytes;
}

} // namespace

std::string printableName(const std::string& cardBytes, std::uint8_t codePage, const std::string& charset)
{
    const Conversion toCharacters("WCHAR_T", availableCodePage(codePage));
    const Conversion toTerminal(charset, "WCHAR_T");
    std::string text;
    for (const char byte : withoutZeroPadding(cardBytes)) {
        const auto character = toCharacters.convert(std::string(1, byte));
        // A result other than exactly one wchar_t means the byte did not map to a single
        // character.
        if (!character || character->size() != sizeof(wchar_t)) {
            text += REPLACEMENT;
            continue;
        }
        wchar_t value = 0;
        character->copy(reinterpret_cast<char*>(&value), sizeof value);
        const auto shown = isControl(value) ? std::nullopt : toTerminal.convert(*character);
        text += shown ? *shown : std::string(1, REPLACEMENT);
    }
    return text;
}

std::string terminalCharset()
{
    // The codeset of the current LC_CTYPE locale, which is the C locale's unless setlocale has
    // been called.
    return ::nl_langinfo(CODESET);
}

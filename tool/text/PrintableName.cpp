#include "text/PrintableName.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include <iconv.h>
#include <langinfo.h>

namespace {

constexpr std::uint8_t LATIN_1 = 1;
constexpr std::uint8_t KOI8_R = 80;
constexpr std::uint8_t KOI8_U = 85;
constexpr char REPLACEMENT = '?';
const std::string FALLBACK_CODE_PAGE = "ISO-8859-1";

std::string codePageName(std::uint8_t codePage)
{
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
    const iconv_t probe = ::iconv_open("WCHAR_T", name.c_str());
    if (probe == reinterpret_cast<iconv_t>(-1)) {
        return FALLBACK_CODE_PAGE;
    }
    ::iconv_close(probe);
    return name;
}

bool isControl(wchar_t character)
{
    return character < 0x20 || (character >= 0x7F && character <= 0x9F);
}

// One character as the terminal shows it; '?' for a control character or one the terminal cannot show.
std::string shown(wchar_t character, const Conversion& toTerminal)
{
    if (isControl(character)) {
        return std::string(1, REPLACEMENT);
    }
    const auto converted
        = toTerminal.convert(std::string(reinterpret_cast<const char*>(&character), sizeof character));
    return converted ? *converted : std::string(1, REPLACEMENT);
}

// The one character that `bytes` encode; nothing when they encode none or several.
std::optional<wchar_t> characterOf(const std::string& bytes, const Conversion& toCharacters)
{
    const auto character = toCharacters.convert(bytes);
    if (!character || character->size() != sizeof(wchar_t)) {
        return std::nullopt;
    }
    wchar_t value = 0;
    character->copy(reinterpret_cast<char*>(&value), sizeof value);
    return value;
}

// The length of the UTF-8 sequence that `lead` starts, 0 when it starts none.
std::size_t sequenceLength(unsigned char lead)
{
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

std::string withoutZeroPadding(std::string bytes)
{
    const auto end = bytes.find_last_not_of('\0');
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
        const auto character = characterOf(std::string(1, byte), toCharacters);
        text += character ? shown(*character, toTerminal) : std::string(1, REPLACEMENT);
    }
    return text;
}

std::string printableText(std::string_view text, const std::string& charset)
{
    const Conversion toCharacters("WCHAR_T", "UTF-8");
    const Conversion toTerminal(charset, "WCHAR_T");
    std::string printable;
    while (!text.empty()) {
        // A byte that starts no whole sequence is replaced alone.
        const std::size_t length
            = std::clamp<std::size_t>(sequenceLength(static_cast<unsigned char>(text.front())), 1, text.size());
        const auto character = characterOf(std::string(text.substr(0, length)), toCharacters);
        printable += character ? shown(*character, toTerminal) : std::string(1, REPLACEMENT);
        text.remove_prefix(character ? length : 1);
    }
    return printable;
}

std::string printableCardNumber(const std::string& cardNumber, const std::string& charset)
{
    return printableName(cardNumber, LATIN_1, charset);
}

std::string terminalCharset()
{
    return ::nl_langinfo(CODESET);
}

// Names in file names: the card's code pages read by fixed tables, checked here against the platform's own
// converter, and every letter of them written in ASCII letters, whatever the locale.
#include <cstdint>
#include <cwctype>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <iconv.h>
#include <locale.h>

#include "storage/asciiName.h"
#include "storage/codePageCharacters.h"

namespace {

// Pairs a code page number as the card gives it with the name iconv knows it by.
struct CodePage {
    std::uint8_t number;
    const char* iconvName;
};

void PrintTo(const CodePage& page, std::ostream* os)
{
    *os << page.iconvName;
}

// Code page 12 has no entry; numbers outside this table are tested separately as read like
// Latin-1.
const CodePage CODE_PAGES[]{
    {1, "ISO-8859-1"},   {2, "ISO-8859-2"},   {3, "ISO-8859-3"},   {4, "ISO-8859-4"},   {5, "ISO-8859-5"},
    {6, "ISO-8859-6"},   {7, "ISO-8859-7"},   {8, "ISO-8859-8"},   {9, "ISO-8859-9"},   {10, "ISO-8859-10"},
    {11, "ISO-8859-11"}, {13, "ISO-8859-13"}, {14, "ISO-8859-14"}, {15, "ISO-8859-15"}, {16, "ISO-8859-16"},
    {80, "KOI8-R"},      {85, "KOI8-U"},
};

// Scripts without a transliteration here; their letters are left out.
const std::set<std::uint8_t> UNTRANSLITERATED{6, 8, 11};
// Letters that are written as nothing: the soft signs, and modifier letters that are marks.
const std::set<char16_t> SILENT_LETTERS{0x042C, 0x044C, 0x02C7, 0x037A};

// One iconv conversion; closed with the object.
class Converter {
public:
    Converter(const char* to, const char* from) : descriptor(::iconv_open(to, from))
    {
        // iconv_open reports a pair the platform cannot convert by returning (iconv_t)-1.
        EXPECT_NE(descriptor, reinterpret_cast<iconv_t>(-1)) << from << " to " << to;
    }
    // The descriptor is closed when the object ends; copying is deleted so that it is closed only
    // once.
    ~Converter() { ::iconv_close(descriptor); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Resets the conversion state first, so no shift state carries over from an earlier call, then
    // converts the whole input in one iconv call; nullopt when iconv fails, e.g. on a byte the
    // code page does not define.
    std::optional<std::string> convert(std::string input) const
    {
        ::iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
        // Eight output bytes per input byte plus eight leaves room for UTF-32 (four per character)
        // and for UTF-8 to a single-byte page; one input byte gets a 16-byte buffer.
        std::string output(input.size() * 8 + 8, '\0');
        char* in = input.data();
        std::size_t inLeft = input.size();
        char* out = output.data();
        std::size_t outLeft = output.size();
        if (::iconv(descriptor, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
            return std::nullopt;
        }
        // outLeft counts the unused tail, so this keeps only what was written.
        output.resize(output.size() - outLeft);
        return output;
    }

private:
    iconv_t descriptor;
};

// The platform's reading of the byte: its UTF-32 code, 0 where the code page has no character.
char32_t platformCharacterOf(std::uint8_t byte, const Converter& toUtf32)
{
    const auto converted = toUtf32.convert(std::string(1, static_cast<char>(byte)));
    // Anything but exactly one four-byte code, including a failed conversion, counts as no
    // character.
    if (!converted || converted->size() != sizeof(char32_t)) {
        return 0;
    }
    char32_t character = 0;
    // The bytes are UTF-32LE, so copying them into a char32_t gives the code point on a
    // little-endian host.
    converted->copy(reinterpret_cast<char*>(&character), sizeof character);
    return character;
}

class EveryCodePage : public testing::TestWithParam<CodePage> {};

TEST_P(EveryCodePage, ReadsEveryByteAsThePlatformsConverterDoes)
{
    const Converter toUtf32("UTF-32LE", GetParam().iconvName);
    // All 256 bytes are compared, control bytes included, and each mismatch names its byte in hex.
    for (int byte = 0; byte < 256; ++byte) {
        // characterOf gives a 16-bit code, widened here; where the platform reports 0 for an
        // undefined byte, the table must give 0 as well.
        EXPECT_EQ(static_cast<char32_t>(characterOf(static_cast<std::uint8_t>(byte), GetParam().number)),
                  platformCharacterOf(static_cast<std::uint8_t>(byte), toUtf32))
            << "byte 0x" << std::hex << byte;
    }
}

// Judged by the C.UTF-8 locale's idea of a letter, which knows every script; the tool itself asks no locale.
TEST_P(EveryCodePage, WritesEveryLetterInAsciiLettersAndNothingElse)
{
    // newlocale leaves the process locale untouched; this locale object is used only by iswalpha_l
    // below and is freed at the end.
    const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (unicode == nullptr) {
        GTEST_SKIP() << "no C.UTF-8 locale to tell letters";
    }
    // Only the upper half of each code page is checked here.
    for (int byte = 0x80; byte < 256; ++byte) {
        const std::string name = asciiName(std::string(1, static_cast<char>(byte)), GetParam().number);
        // Whatever a byte turns into may contain ASCII letters only.
        for (const char c : name) {
            EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) << "byte 0x" << std::hex << byte;
        }
        const char16_t character = characterOf(static_cast<std::uint8_t>(byte), GetParam().number);
        const bool letter = ::iswalpha_l(static_cast<wint_t>(character), unicode) != 0;
        // A letter must give something, except in pages without a transliteration and for the
        // silent letters, e.g. a soft sign, which gives an empty name.
        if (letter && !UNTRANSLITERATED.contains(GetParam().number) && !SILENT_LETTERS.contains(character)) {
            EXPECT_FALSE(name.empty()) << "letter U+" << std::hex << static_cast<int>(character) << " at byte 0x"
                                       << byte;
        }
        // A byte that is no letter, such as a punctuation sign, must give nothing at all.
        if (!letter) {
            EXPECT_EQ(name, "") << "byte 0x" << std::hex << byte;
        }
    }
    ::freelocale(unicode);
}

// Test names are the iconv names without hyphens, e.g. ISO-8859-1 becomes ISO88591, because gtest
// names allow only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(CodePages, EveryCodePage, testing::ValuesIn(CODE_PAGES),
                         [](const testing::TestParamInfo<CodePage>& info) {
                             std::string name = info.param.iconvName;
                             std::erase(name, '-');
                             return name;
                         });

TEST(CodePageCharacters, ReadAnUnknownCodePageAndTheNeverPublishedPart12AsLatin1)
{
    // Numbers below, inside and past the table's range all fall back to Latin-1, checked on byte
    // 0xDC.
    for (const std::uint8_t codePage : {0, 12, 17, 255}) {
        EXPECT_EQ(characterOf(0xDC, codePage), u'\u00DC') << int{codePage};
    }
}

// One name: its test name, the card's code page and its iconv name, the name in UTF-8, and the
// ASCII spelling expected.
struct NameCase {
    std::string name;
    std::uint8_t codePage;
    const char* iconvName;
    std::string utf8;
    std::string ascii;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class Names : public testing::TestWithParam<NameCase> {};

// The card's bytes are made from the name by the platform's converter, not by the tables under test.
TEST_P(Names, AreWrittenInAsciiLettersAsTravelDocumentsWriteThem)
{
    const Converter fromUtf8(GetParam().iconvName, "UTF-8");
    const auto cardBytes = fromUtf8.convert(GetParam().utf8);
    // A name the code page cannot hold fails here instead of handing asciiName wrong bytes.
    ASSERT_TRUE(cardBytes.has_value());
    EXPECT_EQ(asciiName(*cardBytes, GetParam().codePage), GetParam().ascii);
}

// The expected spellings show the rules: U umlaut gives UE, A ring gives AA, sharp s gives SS, Zhe
// gives ZH, the soft sign gives nothing, and the case of each letter is kept (dotless i gives i).
// Arabic, Hebrew and Thai letters vanish while spaces and ASCII letters stay, e.g. "AL " keeps its
// space.
INSTANTIATE_TEST_SUITE_P(
    EveryCodePage, Names,
    testing::Values(NameCase{"Latin1", 1, "ISO-8859-1", "M\u00DCLLER, \u00C5SA", "MUELLER, AASA"},
                    NameCase{"Latin2", 2, "ISO-8859-2", "\u0141UKASZ \u017B\u00D3\u0141\u0106", "LUKASZ ZOLC"},
                    NameCase{"Latin3", 3, "ISO-8859-3", "\u0120OR\u0120 BORG", "GORG BORG"},
                    NameCase{"Latin4", 4, "ISO-8859-4", "\u0136\u0112NI\u0145\u0160", "KENINS"},
                    NameCase{"Cyrillic", 5, "ISO-8859-5", "\u0416\u0423\u041A\u041E\u0412", "ZHUKOV"},
                    NameCase{"ArabicLeftOut", 6, "ISO-8859-6", "AL \u0646\u0648\u0631", "AL "},
                    NameCase{"Greek", 7, "ISO-8859-7", "\u0398\u0395\u039F\u0394\u03A9\u03A1\u039F\u03A3",
                             "THEODOROS"},
                    NameCase{"GreekWithTonos", 7, "ISO-8859-7", "\u038C\u03BC\u03B7\u03C1\u03BF\u03C2", "Omiros"},
                    NameCase{"HebrewLeftOut", 8, "ISO-8859-8", "\u05DB\u05D4\u05DF", ""},
                    NameCase{"Turkish", 9, "ISO-8859-9", "\u015EAH\u0130N \u0131\u011F", "SAHIN ig"},
                    NameCase{"Nordic", 10, "ISO-8859-10", "\u00DE\u00D3RSD\u00D3TTIR", "THORSDOTTIR"},
                    NameCase{"ThaiLeftOut", 11, "ISO-8859-11", "\u0E01\u0E02", ""},
                    NameCase{"Baltic", 13, "ISO-8859-13", "B\u0112RZI\u0145\u0160", "BERZINS"},
                    NameCase{"Celtic", 14, "ISO-8859-14", "\u0174YN AP \u0176", "WYN AP Y"},
                    NameCase{"Latin9", 15, "ISO-8859-15", "\u0152UVRE \u0160", "OEUVRE S"},
                    NameCase{"Latin10", 16, "ISO-8859-16", "\u0218TEF\u0102NESCU", "STEFANESCU"},
                    NameCase{"Koi8R", 80, "KOI8-R", "\u0429\u0415\u0420\u0411\u0410\u041A\u041E\u0412\u0410",
                             "SHCHERBAKOVA"},
                    NameCase{"Koi8U", 85, "KOI8-U", "\u0490\u0410\u041B\u0404\u0426\u042C\u041A\u0418\u0419",
                             "GALIETSKII"},
                    NameCase{"SharpS", 1, "ISO-8859-1", "STRA\u00DFER", "STRASSER"}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

} // namespace

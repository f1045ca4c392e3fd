#include "ExpectedDownload.h"

#include "Hex.h"

#include <cstdio>

namespace e2e {
namespace {

struct ListedFile {
    std::uint16_t fid;
    bool isSigned;
};

// The download list of a first-generation driver card, in download order.
const std::vector<ListedFile>& downloadList()
{
    static const std::vector<ListedFile> files{
        {0x0501, false}, {0xC100, false}, {0xC108, false}, {0x0520, true}, {0x0521, true},
        {0x0502, true},  {0x0503, true},  {0x0504, true},  {0x0505, true}, {0x0506, true},
        {0x0507, true},  {0x0508, true},  {0x0522, true},
    };
    return files;
}

constexpr std::uint16_t ICC = 0x0002;
constexpr std::uint16_t IC = 0x0005;
constexpr std::uint16_t IDENTIFICATION = 0x0520;
constexpr std::uint16_t CARD_DOWNLOAD = 0x050E;
constexpr std::size_t SURNAME_OFFSET = 66;
constexpr std::size_t FIRST_NAMES_OFFSET = 102;
constexpr std::size_t NAME_LENGTH = 35;

// The field's words, single-spaced.
std::string nameField(const std::vector<std::uint8_t>& identification, std::size_t offset)
{
    std::string words;
    bool spacePending = false;
    for (std::size_t i = offset; i < offset + NAME_LENGTH; ++i) {
        const char c = static_cast<char>(identification.at(i));
        if (c == ' ') {
            spacePending = !words.empty();
            continue;
        }
        if (spacePending)
            words += ' ';
        spacePending = false;
        words += c;
    }
    return words;
}

std::string downloadingLine(const ListedFile& file, std::size_t length)
{
    char fid[5];
    std::snprintf(fid, sizeof fid, "%04x", file.fid);
    return "Downloading 0x" + std::string(fid) + ", length: " + std::to_string(length) +
           ", signed: " + (file.isSigned ? "1" : "0") + "\n";
}

} // namespace

std::string expectedStandardOutput(const std::vector<std::uint8_t>& atr)
{
    return "merlocard::DriverCard::DriverCard(): Card's ATR: " + testhex::toHex(atr) + "\n" + std::string(16, '+');
}

std::string expectedStandardError(const simcard::SimulatedDriverCard& card, const std::string& beforeSuccess)
{
    const auto& identification = card.fileContent(IDENTIFICATION);
    std::string text = "Driver: " + nameField(identification, SURNAME_OFFSET) + ", " +
                       nameField(identification, FIRST_NAMES_OFFSET) + "\n";
    for (const auto& file : downloadList())
        text += downloadingLine(file, card.fileContent(file.fid).size());
    return text + beforeSuccess + "Success\nDownload OK\n";
}

std::uint32_t lastDownloadTimeOf(const simcard::SimulatedDriverCard& card)
{
    std::uint32_t seconds = 0;
    for (const auto byte : card.fileContent(CARD_DOWNLOAD))
        seconds = seconds << 8 | byte;
    return seconds;
}

std::vector<ExpectedRecord> expectedRecordLayout(bool withIccAndIc)
{
    std::vector<ExpectedRecord> layout;
    if (withIccAndIc) {
        layout.push_back({ICC, ddd::Appendix::DATA});
        layout.push_back({IC, ddd::Appendix::DATA});
    }
    for (const auto& file : downloadList()) {
        layout.push_back({file.fid, ddd::Appendix::DATA});
        if (file.isSigned)
            layout.push_back({file.fid, ddd::Appendix::SIGNATURE});
    }
    return layout;
}

} // namespace e2e

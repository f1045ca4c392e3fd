/*
 * Works out what a complete download of a simulated card must produce, from the card's own files
 * and options. The standard-error text is assembled from the holder's name fields in the
 * identification file and the per-application lines from the expected-files helpers. The
 * last-download stamps are decoded from either application's file. The record layout lists master
 * files, then the first application's, then the second's, with a signature record after each
 * signed file.
 */
#include "ExpectedDownload.h"

#include "ExpectedFiles.h"
#include "Hex.h"

namespace e2e {
namespace {

constexpr std::uint16_t IDENTIFICATION = 0x0520;
constexpr std::uint16_t CARD_DOWNLOAD = 0x050E;
constexpr std::size_t SURNAME_OFFSET = 66;
constexpr std::size_t FIRST_NAMES_OFFSET = 102;
constexpr std::size_t NAME_LENGTH = 35;

// The field's words, single-spaced.
std::string nameField(const std::vector<std::uint8_t>& identification, std::size_t offset)
{
    // Collapses each run of spaces to one and drops leading and trailing spaces. For example,
    // "ERIKA  MARIA" padded with trailing spaces gives "ERIKA MARIA". The at() call throws if the
    // file is shorter than offset plus NAME_LENGTH.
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

std::uint32_t secondsOf(const std::vector<std::uint8_t>& stamp)
{
    // Reads the bytes big-endian, so bytes 00 00 01 00 give 256. With more than four bytes, the
    // shifts drop everything but the last four.
    std::uint32_t seconds = 0;
    for (const auto byte : stamp)
        seconds = seconds << 8 | byte;
    return seconds;
}

void appendRecords(std::vector<ExpectedRecord>& layout, const std::vector<expected::File>& files,
                   ddd::Appendix data, ddd::Appendix signature)
{
    // Each file yields one data record, followed immediately by a signature record of the given
    // appendix when the file is signed.
    for (const auto& file : files) {
        layout.push_back({file.fid, data});
        if (file.isSigned)
            layout.push_back({file.fid, signature});
    }
}

} // namespace

simcard::Options version2Card()
{
    simcard::Options options;
    options.profile = simcard::Profile::G2_V2;
    return options;
}

std::string expectedStandardOutput(const std::vector<std::uint8_t>& atr, const simcard::Options& profile)
{
    // The ATR line, then one '+' per progress mark with no newline after them.
    return "merlocard::DriverCard::DriverCard(): Card's ATR: " + testhex::toHex(atr) + "\n" +
           std::string(expected::progressMarks(profile), '+');
}

std::string expectedStandardError(const simcard::SimulatedDriverCard& card, const simcard::Options& profile,
                                  const std::string& beforeSuccess)
{
    const auto& identification = card.fileContent(IDENTIFICATION);
    // Driver line, the first application's file lines, the second's, the caller's text, then the
    // success, Verified, Depot and final lines in that order.
    return "Driver: " + nameField(identification, SURNAME_OFFSET) + ", " +
           nameField(identification, FIRST_NAMES_OFFSET) + "\n" + expected::firstApplicationLines(card) +
           expected::secondApplicationLines(card, expected::secondApplicationFiles(profile)) + beforeSuccess +
           "Success\n" + expected::verifiedLine(profile) + expected::depotLine() + "Download OK\n";
}

std::uint32_t lastDownloadTimeOf(const simcard::SimulatedDriverCard& card)
{
    return secondsOf(card.fileContent(CARD_DOWNLOAD));
}

std::uint32_t lastG2DownloadTimeOf(const simcard::SimulatedDriverCard& card)
{
    return secondsOf(card.g2FileContent(CARD_DOWNLOAD));
}

std::vector<ExpectedRecord> expectedRecordLayout(const simcard::Options& profile)
{
    std::vector<ExpectedRecord> layout;
    // Master files and the first application use the first-generation appendices; only the second
    // application uses the GEN2 ones.
    appendRecords(layout, expected::masterFiles(), ddd::Appendix::DATA, ddd::Appendix::SIGNATURE);
    appendRecords(layout, expected::firstApplicationFiles(), ddd::Appendix::DATA, ddd::Appendix::SIGNATURE);
    appendRecords(layout, expected::secondApplicationFiles(profile), ddd::Appendix::GEN2_DATA,
                  ddd::Appendix::GEN2_SIGNATURE);
    return layout;
}

} // namespace e2e

/*
 * Summarizes a download by walking its records, each a 5-byte header followed by its value. It
 * counts the records and sets the generation from their appendices and identifiers. A record that
 * is cut short throws std::invalid_argument with its offset. generationName turns the generation
 * into display text.
 */
#include "DownloadSummary.h"

#include <stdexcept>

namespace {

constexpr std::size_t HEADER_SIZE = 5;
constexpr std::uint8_t G2_CONTENT = 0x02;
constexpr std::uint8_t G2_SIGNATURE = 0x03;
constexpr std::uint16_t G2_VERSION_2_IDENTIFICATION = 0x0525;

std::uint16_t bigEndian16(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    // The first byte is the high one; both bytes must lie inside the vector, which the header
    // check guarantees.
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

} // namespace

DownloadSummary summarizeDownload(const std::vector<std::uint8_t>& records)
{
    DownloadSummary summary;
    std::size_t at = 0;
    while (at < records.size()) {
        // The subtraction cannot wrap because the loop keeps at below size.
        if (records.size() - at < HEADER_SIZE) {
            throw std::invalid_argument("download record header cut short at offset " + std::to_string(at));
        }
        const std::uint16_t fid = bigEndian16(records, at);
        const std::uint8_t appendix = records[at + 2];
        // Lengths reach at most 65535; the value starts right after the 5-byte header.
        const std::size_t length = bigEndian16(records, at + 3);
        // The check is made against what remains after the header, so a length of 10 with only 8
        // bytes left throws.
        if (records.size() - at - HEADER_SIZE < length) {
            throw std::invalid_argument("download record cut short at offset " + std::to_string(at));
        }
        if (appendix == G2_CONTENT || appendix == G2_SIGNATURE) {
            // Once version 2 is set it stays. For example, records tagged C100/02 and then 0525/02
            // give version 1 and then version 2. A download with no 02 or 03 appendix stays G1.
            const bool version2 = fid == G2_VERSION_2_IDENTIFICATION
                || summary.generation == DownloadSummary::Generation::G2_VERSION_2;
            summary.generation =
                version2 ? DownloadSummary::Generation::G2_VERSION_2 : DownloadSummary::Generation::G2_VERSION_1;
        }
        ++summary.records;
        // Moves to the next header; an empty vector returns zero records and G1.
        at += HEADER_SIZE + length;
    }
    return summary;
}

std::string generationName(DownloadSummary::Generation generation)
{
    switch (generation) {
    case DownloadSummary::Generation::G1:
        // G1 shares the final return with any value outside the enumeration.
        break;
    case DownloadSummary::Generation::G2_VERSION_1:
        return "G2 version 1";
    case DownloadSummary::Generation::G2_VERSION_2:
        return "G2 version 2";
    }
    return "G1";
}

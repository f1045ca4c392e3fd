/*
 * Reads a card download file as a run of records, each a 5-byte header (two-byte big-endian FID,
 * appendix byte, two-byte big-endian length) and its value, and keeps each generation's
 * identification and activity data. downloadFacts then takes the second generation when its
 * identification has the expected size, and the first otherwise, so both facts come from one
 * generation. Bad framing or a missing identification throws NotACardDownload.
 */
#include "downloadFacts.h"

#include <vector>

namespace merlocard {

namespace {

constexpr std::size_t HEADER_SIZE = 5;
constexpr std::uint16_t IDENTIFICATION = 0x0520;
constexpr std::uint16_t DRIVER_ACTIVITY_DATA = 0x0504;
constexpr std::uint8_t G1_DATA = 0x00;
constexpr std::uint8_t G2_DATA = 0x02;
constexpr std::size_t IDENTIFICATION_SIZE = 143;

// The data records that matter here, of each generation.
struct Found {
    std::span<const std::uint8_t> identification[2];
    std::span<const std::uint8_t> activities[2];
};

void keep(Found& found, std::uint16_t fid, std::uint8_t appendix, std::span<const std::uint8_t> value)
{
    // Only the content appendices count; signature records and any other appendix are skipped.
    if (appendix != G1_DATA && appendix != G2_DATA) {
        return;
    }
    const std::size_t generation = appendix == G2_DATA ? 1 : 0;
    if (fid == IDENTIFICATION) {
        // A later record with the same FID and generation replaces an earlier one.
        found.identification[generation] = value;
    } else if (fid == DRIVER_ACTIVITY_DATA) {
        found.activities[generation] = value;
    }
}

Found recordsOf(std::span<const std::uint8_t> file)
{
    Found found;
    std::size_t at = 0;
    while (at < file.size()) {
        if (file.size() - at < HEADER_SIZE) {
            throw NotACardDownload("record header cut short at offset " + std::to_string(at));
        }
        const auto fid = static_cast<std::uint16_t>(file[at] << 8 | file[at + 1]);
        const std::uint8_t appendix = file[at + 2];
        const std::size_t length = static_cast<std::size_t>(file[at + 3] << 8 | file[at + 4]);
        // The loop and the header check leave at least 5 bytes, so this stays non-negative: at
        // offset 0 of a 10-byte file, a length of 6 exceeds the 5 bytes left and throws.
        if (file.size() - at - HEADER_SIZE < length) {
            throw NotACardDownload("record cut short at offset " + std::to_string(at));
        }
        keep(found, fid, appendix, file.subspan(at + HEADER_SIZE, length));
        at += HEADER_SIZE + length;
    }
    return found;
}

} // namespace

DownloadFacts downloadFacts(std::span<const std::uint8_t> file)
{
    const Found found = recordsOf(file);
    // A second-generation identification of any other size falls back to the first generation's.
    const std::size_t newest = found.identification[1].size() == IDENTIFICATION_SIZE ? 1 : 0;
    const auto identification = found.identification[newest];
    if (identification.size() != IDENTIFICATION_SIZE) {
        throw NotACardDownload("no card identification");
    }
    const auto activities = found.activities[newest];
    return {DriverID(std::vector<std::uint8_t>(identification.begin(), identification.end())),
            activities.empty() ? std::nullopt : activityPeriod(activities), newest == 1};
}

} // namespace merlocard

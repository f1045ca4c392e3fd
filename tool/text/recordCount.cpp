/*
 * Counts the records by walking their headers and skipping each value by its length, throwing on
 * any record that runs short. An empty vector holds zero records.
 */
#include "text/recordCount.h"

#include <stdexcept>
#include <string>

namespace {

constexpr std::size_t HEADER_SIZE = 5;

} // namespace

std::size_t countRecords(const std::vector<std::uint8_t>& records)
{
    std::size_t count = 0;
    std::size_t at = 0;
    while (at < records.size()) {
        if (records.size() - at < HEADER_SIZE) {
            throw std::invalid_argument("download record header cut short at offset " + std::to_string(at));
        }
        // Bytes 3 and 4 are the big-endian length; for example 00 10 skips 16 value bytes, so the
        // next record starts 21 bytes on.
        const std::size_t length = static_cast<std::size_t>(records[at + 3] << 8 | records[at + 4]);
        // This subtraction cannot wrap because the header check above guarantees at least
        // HEADER_SIZE bytes remain.
        if (records.size() - at - HEADER_SIZE < length) {
            throw std::invalid_argument("download record cut short at offset " + std::to_string(at));
        }
        ++count;
        at += HEADER_SIZE + length;
    }
    return count;
}

/*
 * Finds the date range of a driver's daily activity records. It walks the cyclic buffer from the
 * newest record back, through each record's previous-record length, until it reaches the oldest
 * pointer. CyclicBuffer wraps every field it reads, so a header split across the buffer's end is
 * read whole. The checks on lengths, dates and step count make malformed content end in nothing
 * instead of a wrong period or an endless loop.
 */
#include "activityPeriod.h"

#include <cstddef>

namespace merlocard {

namespace {

// The two pointers take the first four bytes; each record header holds the previous length at 0,
// its own length at 2 and a 4-byte date at 4.
constexpr std::size_t POINTERS_SIZE = 4;
constexpr std::size_t RECORD_HEADER_SIZE = 12;
constexpr std::size_t PREVIOUS_LENGTH_OFFSET = 0;
constexpr std::size_t LENGTH_OFFSET = 2;
constexpr std::size_t DATE_OFFSET = 4;

// The daily records' buffer, read as the card writes it: past its end, a field continues at its start.
class CyclicBuffer {
public:
    explicit CyclicBuffer(std::span<const std::uint8_t> bytes) : bytes(bytes) {}

    std::size_t size() const { return bytes.size(); }

    std::uint32_t field(std::size_t offset, std::size_t fieldSize) const
    {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < fieldSize; ++i) {
            // With a 100-byte buffer, a 4-byte field at offset 98 reads bytes 98, 99, 0 and 1,
            // most significant first.
            value = value << 8 | bytes[(offset + i) % bytes.size()];
        }
        return value;
    }

    bool isRecordLength(std::size_t length) const { return length >= RECORD_HEADER_SIZE && length <= size(); }

private:
    std::span<const std::uint8_t> bytes;
};

std::size_t pointer(std::span<const std::uint8_t> content, std::size_t offset)
{
    return static_cast<std::size_t>(content[offset] << 8 | content[offset + 1]);
}

std::chrono::sys_seconds dateAt(const CyclicBuffer& buffer, std::size_t record)
{
    return std::chrono::sys_seconds{std::chrono::seconds{buffer.field(record + DATE_OFFSET, 4)}};
}

} // namespace

std::optional<ActivityPeriod> activityPeriod(std::span<const std::uint8_t> driverActivityData)
{
    // At least one byte must remain after the pointers, so the modulo in field never divides by
    // zero.
    if (driverActivityData.size() <= POINTERS_SIZE) {
        return std::nullopt;
    }
    const CyclicBuffer buffer(driverActivityData.subspan(POINTERS_SIZE));
    const std::size_t oldest = pointer(driverActivityData, 0);
    const std::size_t newest = pointer(driverActivityData, 2);
    if (oldest >= buffer.size() || newest >= buffer.size()) {
        return std::nullopt;
    }
    const std::chrono::sys_seconds newestDate = dateAt(buffer, newest);
    std::size_t record = newest;
    std::chrono::sys_seconds date = newestDate;
    // Each record is at least 12 bytes long, so a walk longer than size / 12 steps can only be
    // going round in circles.
    for (std::size_t steps = 0; steps < buffer.size() / RECORD_HEADER_SIZE; ++steps) {
        if (!buffer.isRecordLength(buffer.field(record + LENGTH_OFFSET, 2))) {
            return std::nullopt;
        }
        // The length check above runs first, so the oldest record must also have a valid length.
        if (record == oldest) {
            return ActivityPeriod{date, newestDate};
        }
        const std::size_t previousLength = buffer.field(record + PREVIOUS_LENGTH_OFFSET, 2);
        if (!buffer.isRecordLength(previousLength)) {
            return std::nullopt;
        }
        // Steps back with wrap-around: at record 5 of a 100-byte buffer, a previous length of 20
        // gives (5 + 100 - 20) % 100 = 85.
        record = (record + buffer.size() - previousLength) % buffer.size();
        const std::chrono::sys_seconds previousDate = dateAt(buffer, record);
        // Dates must fall strictly, so two records of the same day also give nothing.
        if (previousDate >= date) {
            return std::nullopt;
        }
        date = previousDate;
    }
    return std::nullopt;
}

} // namespace merlocard

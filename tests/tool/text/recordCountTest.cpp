/*
 * Checks countRecords, which walks a byte buffer one record at a time using each record's declared
 * length. The files are built from synthetic records. A parameterised table gives the expected
 * count for empty input, short records, long records and empty-valued records. A separate test
 * checks that truncated input throws std::invalid_argument.
 */
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/recordCount.h"

namespace {

// Lays out one record as a two-byte big-endian fid, the appendix byte, a two-byte big-endian
// length and that many 0xA5 filler bytes; record(0x0520, 0, 143) gives 05 20 00 00 8F followed by
// 143 filler bytes, 148 in all.
std::vector<std::uint8_t> record(std::uint16_t fid, std::uint8_t appendix, std::size_t length)
{
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(fid >> 8), static_cast<std::uint8_t>(fid), appendix,
                                    static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    bytes.resize(bytes.size() + length, 0xA5);
    return bytes;
}

std::vector<std::uint8_t> joined(const std::vector<std::vector<std::uint8_t>>& records)
{
    std::vector<std::uint8_t> bytes;
    for (const auto& one : records) {
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

struct CountCase {
    const char* name;
    std::vector<std::uint8_t> file;
    std::size_t records;
};

class RecordCount : public testing::TestWithParam<CountCase> {};

TEST_P(RecordCount, WalksTheRecordsByTheirLengths)
{
    EXPECT_EQ(countRecords(GetParam().file), GetParam().records);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RecordCount,
    testing::Values(CountCase{"Empty", {}, 0},
                    CountCase{"ThreeRecords",
                              joined({record(0x0002, 0, 25), record(0x0520, 0, 143), record(0x0520, 1, 128)}), 3},
                    // A length in the upper byte walks past a 300-byte value as one record.
                    CountCase{"LongValue", joined({record(0x0504, 0, 300), record(0x0504, 1, 128)}), 2},
                    CountCase{"EmptyValue", joined({record(0x0525, 2, 0), record(0x0526, 2, 4)}), 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordCount, RefusesARecordThatRunsPastTheEnd)
{
    auto cut = record(0x0520, 0, 143);
    // Dropping the last filler byte leaves the declared length of 143 one byte longer than what
    // follows the header.
    cut.pop_back();
    EXPECT_THROW(countRecords(cut), std::invalid_argument);
    // These four bytes are one short of the five-byte header that record() writes.
    EXPECT_THROW(countRecords({0x05, 0x20, 0x00, 0x00}), std::invalid_argument);
}

} // namespace

/*
 * Tests `byteorder.h`, whose readers turn 2, 4 or 8 bytes at a pointer into a native integer in
 * big-endian order, little-endian order, or the order an order code names. Its writers convert a
 * native value so that its bytes in memory come in a stated order, and `byteorder()` reports the
 * host's own code. The table shows that code 0 reads big-endian while codes 1 and 7 read
 * little-endian.
 */
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "byteorder.h"

namespace {

struct ReadCase {
    std::string name;
    // Every reader is held as one signature returning `uint64_t`, so the 16-, 32- and 64-bit
    // readers share one table and their results are widened before comparison.
    std::function<std::uint64_t(const std::uint8_t*)> read;
    std::vector<std::uint8_t> bytes;
    std::uint64_t expected;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class ByteOrderRead : public testing::TestWithParam<ReadCase> {};

TEST_P(ByteOrderRead, ReadsTheBytesInTheStatedOrder)
{
    EXPECT_EQ(GetParam().read(GetParam().bytes.data()), GetParam().expected);
}

// For example, bytes 1A 1C read as 0x1A1C = 6684 big-endian and as 0x1C1A = 7194 little-endian;
// bytes 00 00 01 00 read as 256 and 65536.
INSTANTIATE_TEST_SUITE_P(
    AllReaders, ByteOrderRead,
    testing::Values(
        ReadCase{"be16", byteorder_be_to_u16_native, {0x1A, 0x1C}, 6684},
        ReadCase{"le16", byteorder_le_to_u16_native, {0x1A, 0x1C}, 7194},
        ReadCase{"code0_16", [](const std::uint8_t* b) { return byteorder_to_u16_native(0, b); }, {0x01, 0x02}, 0x0102},
        ReadCase{"code1_16", [](const std::uint8_t* b) { return byteorder_to_u16_native(1, b); }, {0x01, 0x02}, 0x0201},
        ReadCase{"be32", byteorder_be_to_u32_native, {0x65, 0x92, 0x00, 0x80}, 0x65920080},
        ReadCase{"le32", byteorder_le_to_u32_native, {0x65, 0x92, 0x00, 0x80}, 0x80009265},
        ReadCase{"code0_32", [](const std::uint8_t* b) { return byteorder_to_u32_native(0, b); }, {0, 0, 1, 0}, 256},
        ReadCase{"code1_32", [](const std::uint8_t* b) { return byteorder_to_u32_native(1, b); }, {0, 0, 1, 0}, 65536},
        ReadCase{"code7_32", [](const std::uint8_t* b) { return byteorder_to_u32_native(7, b); }, {0, 0, 1, 0}, 65536},
        ReadCase{"be64", byteorder_be_to_u64_native, {0, 0, 0, 0, 0, 0, 1, 0}, 256},
        ReadCase{"le64", byteorder_le_to_u64_native, {1, 2, 3, 4, 5, 6, 7, 8}, 0x0807060504030201},
        ReadCase{"code0_64", [](const std::uint8_t* b) { return byteorder_to_u64_native(0, b); },
                 {1, 2, 3, 4, 5, 6, 7, 8}, 0x0102030405060708},
        ReadCase{"code1_64", [](const std::uint8_t* b) { return byteorder_to_u64_native(1, b); },
                 {1, 2, 3, 4, 5, 6, 7, 8}, 0x0807060504030201}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

template <typename T>
std::vector<std::uint8_t> memoryImage(T value)
{
    // Copies the value's bytes in address order, so the result shows the layout in memory whatever
    // the host's byte order.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    return {bytes, bytes + sizeof value};
}

TEST(ByteOrderWrite, NativeToBigEndianGivesTheMostSignificantByteFirstInMemory)
{
    // These hold on either host, since the writers fix the memory order, not the numeric value.
    EXPECT_EQ(memoryImage(byteorder_ne_to_u16_be(0x1234)), (std::vector<std::uint8_t>{0x12, 0x34}));
    EXPECT_EQ(memoryImage(byteorder_ne_to_u32_be(0x11223344)), (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}));
}

TEST(ByteOrderWrite, NativeToLittleEndianGivesTheLeastSignificantByteFirstInMemory)
{
    EXPECT_EQ(memoryImage(byteorder_ne_to_u16_le(0x1234)), (std::vector<std::uint8_t>{0x34, 0x12}));
    EXPECT_EQ(memoryImage(byteorder_ne_to_u32_le(0x11223344)), (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11}));
}

TEST(ByteOrder, ReportsTheHostOrderSoThatNativeValuesReadBackUnchanged)
{
    const std::uint32_t value = 0x11223344;
    // The host code read against the host's own memory image must give the value back unchanged.
    EXPECT_EQ(byteorder_to_u32_native(byteorder(), memoryImage(value).data()), value);
}

} // namespace

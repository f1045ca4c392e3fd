/*
 * Checks the decoders for second-generation card records. parseG2EntryInfo turns a 17-byte record
 * of counts into file byte lengths, mostly a two-byte count header plus count times a record size;
 * parseG2V2EntryInfo sizes three version-2 files. certificate::lengthFromHeader gives a
 * certificate's total length from five bytes, or nothing. signatureSizeOfCertifiedKey walks a
 * certificate down to its key's curve, refusing malformed input with a reason.
 */
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "G2Certificate.h"
#include "G2EntryInfo.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using merlocard::parseG2EntryInfo;
using merlocard::parseG2V2EntryInfo;
namespace certificate = merlocard::certificate;

struct G2SizesCase {
    std::string name;
    Bytes record;
    bool version2;
    // events, faults, activities, vehicles, places, specific conditions, vehicle units, GNSS places,
    // places authentication, GNSS places authentication
    std::vector<std::uint64_t> sizes;
};

void PrintTo(const G2SizesCase& c, std::ostream* os)
{
    *os << c.name;
}

class G2EntryInfoSizes : public testing::TestWithParam<G2SizesCase> {};

TEST_P(G2EntryInfoSizes, DeriveEveryFileLengthFromTheCounts)
{
    // All-zero counts still give 4 for activities and 2 for counted files. All-0xFF counts give
    // 3145682 for vehicles, beyond 16 bits.
    const auto& c = GetParam();
    const auto info = parseG2EntryInfo(c.record);
    // Byte 2 is the version flag: 0 gives false; 1, 2 and 0xFF give true.
    EXPECT_EQ(info.announcesVersion2(), c.version2);
    // Regulation counts: events 12 × 264 = 3168, faults 24 × 48 = 1152, activities 0x35D0 + 4 =
    // 13780. Vehicles are 2 + 200 × 48 = 9602 (bytes 7-8). Places are 2 + 112 × 21 = 2354 and
    // their authentication 2 + 112 × 5 (bytes 9-10). GNSS places are 2 + 336 × 18 and
    // authentication 2 + 336 × 5 (bytes 11-12). Specific conditions are 2 + 112 × 5 (bytes 13-14),
    // vehicle units 2 + 200 × 10 (bytes 15-16).
    EXPECT_THAT((std::vector<std::uint64_t>{info.eventsSize, info.faultsSize, info.activitiesSize, info.vehiclesSize,
                                            info.placesSize, info.specificConditionsSize, info.vehicleUnitsSize,
                                            info.gnssPlacesSize, info.placesAuthenticationSize,
                                            info.gnssPlacesAuthenticationSize}),
                testing::ElementsAreArray(c.sizes));
}

// Type, version, n1, n2, n6 (2), n3 (2), n4 (2), n8 (2), n9 (2), n7 (2).
INSTANTIATE_TEST_SUITE_P(
    Records, G2EntryInfoSizes,
    testing::Values(
        G2SizesCase{"Version2CardOfTheRegulationsCounts",
                    {0x01, 0x01, 0x01, 12, 24, 0x35, 0xD0, 0x00, 0xC8, 0x00, 0x70, 0x01, 0x50, 0x00, 0x70, 0x00, 0xC8},
                    true,
                    {3168, 1152, 13780, 9602, 2354, 562, 2002, 6050, 562, 1682}},
        G2SizesCase{"Version1Card",
                    {0x01, 0x01, 0x00, 12, 24, 0x35, 0xD0, 0x00, 0xC8, 0x00, 0x70, 0x01, 0x50, 0x00, 0x70, 0x00, 0xC8},
                    false,
                    {3168, 1152, 13780, 9602, 2354, 562, 2002, 6050, 562, 1682}},
        // A place count above 255 needs the second byte that the first generation does not have.
        G2SizesCase{"PlaceCountAbove255",
                    {0x01, 0x01, 0x00, 1, 1, 0x00, 100, 0x00, 2, 0x01, 0x00, 0x00, 3, 0x00, 4, 0x00, 5},
                    false,
                    {264, 48, 104, 98, 2 + 21 * 256, 22, 52, 56, 2 + 5 * 256, 17}},
        G2SizesCase{"AllZeroCounts", Bytes(17, 0), false, {0, 0, 4, 2, 2, 2, 2, 2, 2, 2}},
        G2SizesCase{"LaterVersionKeepsVersion2Files", {0x01, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                    true, {0, 0, 4, 2, 2, 2, 2, 2, 2, 2}},
        G2SizesCase{"LargestCounts", Bytes(17, 0xFF), true,
                    {67320, 12240, 65539, 3145682, 1376237, 327677, 655352, 1179632, 327677, 327677}}),
    [](const testing::TestParamInfo<G2SizesCase>& info) { return info.param.name; });

// cardStructureVersion joins bytes 0-1 big-endian. A 16-byte record is one short and throws
// out_of_range.
TEST(G2EntryInfo, KeepsTheRawCountsAndRefusesAShortRecord)
{
    const auto info =
        parseG2EntryInfo({0x01, 0x01, 0x01, 12, 24, 0x35, 0xD0, 0x00, 0xC8, 0x00, 0x70, 0x01, 0x50, 0x00, 0x70, 0x00,
                          0xC8});
    EXPECT_EQ(info.cardStructureVersion, 0x0101);
    EXPECT_EQ(info.activityStructureLength, 13776);
    EXPECT_EQ(info.placeRecordCount, 112);
    EXPECT_EQ(info.gnssPlaceRecordCount, 336);
    EXPECT_EQ(info.vehicleUnitRecordCount, 200);
    EXPECT_THROW(parseG2EntryInfo(Bytes(16, 1)), std::out_of_range);
}

TEST(G2V2EntryInfo, SizesTheVersion2FilesWithoutRelyingOnTheLengthField)
{
    for (const std::uint8_t lengthOfFollowingData : {0x08, 0x00, 0xFF}) {
        const auto info = parseG2V2EntryInfo({0x00, lengthOfFollowingData, 0x04, 0x60, 0x06, 0x58, 0x01, 0x50, 0x0C,
                                              0x00});
        // The second byte (0x08, 0x00 or 0xFF) changes nothing. The sizes are 2 + 0x0460 × 17 =
        // 19042, 2 + 0x0658 × 20 = 32482 and 2 + 0x0150 × 5 = 1682.
        EXPECT_EQ(info.borderCrossingsSize, 19042u);
        EXPECT_EQ(info.loadUnloadOperationsSize, 32482u);
        EXPECT_EQ(info.loadTypeEntriesSize, 1682u);
    }
    EXPECT_THROW(parseG2V2EntryInfo(Bytes(7, 1)), std::out_of_range);
}

struct HeaderCase {
    std::string name;
    Bytes header;
    std::optional<std::uint64_t> length;
};

void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class CertificateHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(CertificateHeader, GivesTheWholeLengthOrNothing)
{
    // The total is 2 tag bytes, the length bytes and the value. For example, 81 C8 gives 2 + 2 +
    // 200 = 204, 82 01 0A gives 2 + 3 + 266 = 271, and short form 40 gives 2 + 1 + 64 = 67.
    EXPECT_EQ(certificate::lengthFromHeader(GetParam().header), GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, CertificateHeader,
    testing::Values(HeaderCase{"OneLengthByte", {0x7F, 0x21, 0x81, 0xC8, 0x7F}, 204},
                    HeaderCase{"TwoLengthBytes", {0x7F, 0x21, 0x82, 0x01, 0x0A}, 271},
                    HeaderCase{"LargestCertificate", {0x7F, 0x21, 0x82, 0x01, 0x51}, 342},
                    HeaderCase{"ShortForm", {0x7F, 0x21, 0x40, 0x7F, 0x4E}, 67},
                    HeaderCase{"UnwrittenEF", {0x00, 0x00, 0x00, 0x00, 0x00}, std::nullopt},
                    HeaderCase{"ErasedEF", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt},
                    HeaderCase{"FirstGenerationCertificate", {0x3A, 0x5C, 0x01, 0x02, 0x03}, std::nullopt},
                    HeaderCase{"OtherTag", {0x7F, 0x4E, 0x81, 0xC8, 0x00}, std::nullopt},
                    HeaderCase{"UnsupportedLengthForm", {0x7F, 0x21, 0x83, 0x00, 0x01}, std::nullopt},
                    HeaderCase{"TooShort", {0x7F, 0x21, 0x81, 0xC8}, std::nullopt}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

// A certificate whose public key names the given curve; the other fields are placeholders of the right shape.
Bytes certificateOn(const Bytes& curveOid)
{
    // The length uses the short form up to 127, 81 plus one byte up to 255, and 82 plus two bytes
    // beyond.
    const auto tlv = [](Bytes tag, const Bytes& value) {
        if (value.size() > 0xFF) {
            tag.insert(tag.end(), {0x82, static_cast<std::uint8_t>(value.size() >> 8),
                                   static_cast<std::uint8_t>(value.size())});
        } else if (value.size() > 0x7F) {
            tag.insert(tag.end(), {0x81, static_cast<std::uint8_t>(value.size())});
        } else {
            tag.push_back(static_cast<std::uint8_t>(value.size()));
        }
        tag.insert(tag.end(), value.begin(), value.end());
        return tag;
    };
    const auto concat = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const auto& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    // Only the curve's object identifier under tag 06 differs between cases; the point under 86 is
    // fixed.
    const Bytes publicKey = concat({tlv({0x06}, curveOid), tlv({0x86}, Bytes(65, 0x04))});
    const Bytes body = concat({tlv({0x5F, 0x29}, {0x00}), tlv({0x42}, Bytes(8, 0x11)),
                               tlv({0x5F, 0x4C}, {0xFF, 0x53, 0x4D, 0x52, 0x44, 0x54, 0x11}),
                               tlv({0x7F, 0x49}, publicKey), tlv({0x5F, 0x20}, Bytes(8, 0x22)),
                               tlv({0x5F, 0x25}, Bytes(4, 0)), tlv({0x5F, 0x24}, Bytes(4, 0))});
    // With an 8-byte identifier the body is 129 bytes (header 7F 4E 81 81) and the signature
    // object 67. The result is 7F 21 81 C8 plus 200 bytes, 204 in all.
    return tlv({0x7F, 0x21}, concat({tlv({0x7F, 0x4E}, body), tlv({0x5F, 0x37}, Bytes(64, 0x33))}));
}

struct CurveCase {
    std::string name;
    Bytes oid;
    std::size_t signatureSize;
};

void PrintTo(const CurveCase& c, std::ostream* os)
{
    *os << c.name;
}

class SigningCurve : public testing::TestWithParam<CurveCase> {};

TEST_P(SigningCurve, GivesTheLengthOfThePlainSignature)
{
    // Each size is twice the coordinate length: 2 × 32, 2 × 48, 2 × 64, and 2 × 66 for the 521-bit
    // curve.
    EXPECT_EQ(certificate::signatureSizeOfCertifiedKey(certificateOn(GetParam().oid)), GetParam().signatureSize);
}

INSTANTIATE_TEST_SUITE_P(
    Curves, SigningCurve,
    testing::Values(CurveCase{"NistP256", {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07}, 64},
                    CurveCase{"BrainpoolP256r1", {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x07}, 64},
                    CurveCase{"NistP384", {0x2B, 0x81, 0x04, 0x00, 0x22}, 96},
                    CurveCase{"BrainpoolP384r1", {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0B}, 96},
                    CurveCase{"BrainpoolP512r1", {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0D}, 128},
                    CurveCase{"NistP521", {0x2B, 0x81, 0x04, 0x00, 0x23}, 132}),
    [](const testing::TestParamInfo<CurveCase>& info) { return info.param.name; });

struct MalformedCase {
    std::string name;
    Bytes certificate;
    std::string reason;
};

void PrintTo(const MalformedCase& c, std::ostream* os)
{
    *os << c.name;
}

Bytes truncated(Bytes bytes, std::size_t dropped)
{
    bytes.resize(bytes.size() - dropped);
    return bytes;
}

Bytes withByte(Bytes bytes, std::size_t index, std::uint8_t value)
{
    // at throws for an index past the end instead of writing outside the buffer.
    bytes.at(index) = value;
    return bytes;
}

// Certificates built on this curve differ from a valid one in one place only.
const Bytes P256{0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};

class MalformedCertificate : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedCertificate, IsRefusedWithItsReason)
{
    EXPECT_THAT([] { certificate::signatureSizeOfCertifiedKey(GetParam().certificate); },
                testing::ThrowsMessage<std::runtime_error>(testing::AllOf(
                    testing::StartsWith("merlocard::certificate::signatureSizeOfCertifiedKey(): Cannot decode the "
                                        "card's signing certificate: "),
                    testing::HasSubstr(GetParam().reason))));
}

// Indices refer to the 204-byte P256 certificate. Byte 1 turns the outer tag into 7F4E and byte 5
// the body tag into 7F4F. Dropping the last byte leaves 199 bytes under a length of 200.
INSTANTIATE_TEST_SUITE_P(
    Certificates, MalformedCertificate,
    testing::Values(MalformedCase{"Empty", {}, "truncated object"},
                    MalformedCase{"Truncated", truncated(certificateOn(P256), 1), "longer than its container"},
                    MalformedCase{"NotACertificate", withByte(certificateOn(P256), 1, 0x4E), "not a certificate"},
                    // The body's tag changed: the certificate holds no body.
                    MalformedCase{"NoBody", withByte(certificateOn(P256), 5, 0x4F), "no object with tag 7f4e"},
                    MalformedCase{"UnknownCurve", certificateOn({0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x08}),
                                  "unknown curve 2a8648ce3d030108"},
                    MalformedCase{"LengthFormOfFourBytes", {0x7F, 0x21, 0x84, 0, 0, 0, 1, 0}, "unsupported length"},
                    MalformedCase{"IndefiniteLength", {0x7F, 0x21, 0x80, 0, 0}, "unsupported length"},
                    MalformedCase{"LengthCutShort", {0x7F, 0x21, 0x82, 0x01}, "truncated object"},
                    MalformedCase{"TagCutShort", {0x7F}, "truncated object"}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

} // namespace

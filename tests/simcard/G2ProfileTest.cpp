/*
 * Checks which applications and EFs each simulated card profile offers and what its G2 content
 * holds. Fixed FID lists describe the G1 DF, the G2_V1 DF and the EFs only G2_V2 adds. The profile
 * test selects each FID in the G1 application and then in the G2 application, expecting 0x9000 or
 * 6A 82. Further tests derive EF sizes from the counts the application identification EFs
 * announce, check cyclic files against their pointer, the link EF per option, the access rules of
 * 0x0540, and that each application keeps its own download time. Selection state persists across
 * transmit calls, so the order of commands in each test matters.
 */
#include "CardTestSupport.h"
#include "G2TestSupport.h"

#include "ddd/DownloadFile.h"
#include "ddd/RootKey.h"
#include "ddd/Verification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace simcard::test {
namespace {

using Fids = std::vector<std::uint16_t>;

const Fids G1_DF_EFS{0x0501, 0x0502, 0x0503, 0x0504, 0x0505, 0x0506, 0x0507,
                     0x0508, 0x050E, 0x0520, 0x0521, 0x0522, 0xC100, 0xC108};
const Fids G2_V1_EFS{0x0501, 0x0502, 0x0503, 0x0504, 0x0505, 0x0506, 0x0507, 0x0508, 0x050E,
                     0x0520, 0x0521, 0x0522, 0x0523, 0x0524, 0xC100, 0xC101, 0xC108};
const Fids G2_V2_ONLY_EFS{0x0525, 0x0526, 0x0527, 0x0528, 0x0529, 0x0530, 0x0540};

std::uint16_t u16(const Bytes& bytes, std::size_t offset)
{
    // Big-endian 16-bit value at offset; the caller must keep offset + 1 inside bytes.
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

Fids joined(Fids first, const Fids& second)
{
    // Returns first with second appended, for building FID lists.
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct ProfileCase {
    std::string name;
    Profile profile;
    // The status expected on selecting the G2 application: 6A 82 on a G1 card, whose FID lists are
    // then empty.
    std::uint16_t g2Selection;
    Fids g2Efs;
    // FIDs that must answer 6A 82 inside the G2 DF.
    Fids notInG2;
};

void PrintTo(const ProfileCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class ProfileTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileTest, AnswersItsApplicationsAndTheirEfs)
{
    Options options;
    options.profile = GetParam().profile;
    SimulatedDriverCard card(options);

    ASSERT_EQ(card.transmit(selectTachograph()), hex("90 00"));
    for (const auto fid : G1_DF_EFS) {
        EXPECT_EQ(statusOf(card.transmit(selectFile(fid))), 0x9000) << "G1 DF " << std::hex << fid;
    }
    // FIDs found only in G2 content must not be selectable in the G1 DF.
    for (const auto fid : {0x0523, 0x0524, 0x0525, 0x0540, 0xC101, 0xC109}) {
        EXPECT_EQ(statusOf(card.transmit(selectFile(static_cast<std::uint16_t>(fid)))), 0x6A82)
            << "G1 DF " << std::hex << fid;
    }

    ASSERT_EQ(statusOf(card.transmit(selectTachographG2())), GetParam().g2Selection);
    for (const auto fid : GetParam().g2Efs) {
        EXPECT_EQ(statusOf(card.transmit(selectFile(fid))), 0x9000) << "G2 DF " << std::hex << fid;
    }
    for (const auto fid : GetParam().notInG2) {
        EXPECT_EQ(statusOf(card.transmit(selectFile(fid))), 0x6A82) << "G2 DF " << std::hex << fid;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileTest,
    ::testing::Values(ProfileCase{"G1", Profile::G1, 0x6A82, {}, {}},
                      ProfileCase{"G2V1", Profile::G2_V1, 0x9000, G2_V1_EFS, joined(G2_V2_ONLY_EFS, {0xC109, 0x0002, 0x0509})},
                      ProfileCase{"G2V2", Profile::G2_V2, 0x9000, joined(G2_V1_EFS, G2_V2_ONLY_EFS),
                                  {0xC109, 0x0002, 0x0005, 0x0509}}),
    [](const auto& info) { return info.param.name; });

TEST(Profiles, UnknownApplicationNameIsNotFoundAndChangesNothing)
{
    SimulatedDriverCard card = g2Card(Profile::G2_V2);
    card.transmit(selectTachographG2());
    card.transmit(selectFile(0x0501));
    // An unmatched name answers 6A 82. The read that follows still returns G2 EF 0x0501, so the
    // current application and EF are unchanged.
    EXPECT_EQ(card.transmit(hex("00 A4 04 0C 06 FF 53 4D 52 44 55")), hex("6A 82"));
    EXPECT_EQ(dataOf(card.transmit(readBinary(0, 17))), card.g2FileContent(0x0501));
}

TEST(Profiles, EitherSelectMfFormLeavesTheG2Application)
{
    // Both the MF helper and the bare 00 A4 00 00 form must leave the G2 DF. After either, the
    // MF's EF 0x0002 becomes selectable and G2's 0x0501 does not.
    for (const Bytes& selectMf : {selectMasterFile(), hex("00 A4 00 00")}) {
        SimulatedDriverCard card = g2Card(Profile::G2_V1);
        ASSERT_EQ(card.transmit(selectTachographG2()), hex("90 00"));
        ASSERT_EQ(card.transmit(selectMf), hex("90 00"));
        EXPECT_EQ(card.transmit(selectFile(0x0002)), hex("90 00"));
        EXPECT_EQ(card.transmit(selectFile(0x0501)), hex("6A 82"));
    }
}

TEST(Profiles, FirstGenerationCardHasNoG2ContentOrKey)
{
    // A default-constructed card has no G2 side, and its G2 accessors throw rather than return
    // empty data.
    const SimulatedDriverCard card;
    EXPECT_THROW(card.g2FileContent(0x0501), std::out_of_range);
    EXPECT_THROW(card.g2PublicKeyDer(), std::logic_error);
}

TEST(Profiles, G1ApplicationOfAG2CardIsTheFirstGenerationCardsOwn)
{
    const SimulatedDriverCard g1;
    const SimulatedDriverCard g2 = g2Card(Profile::G2_V2, Curve::BRAINPOOL_P384, LinkCertificate::PRESENT);
    // The G1 DF EFs, MF EFs 0x0002 and 0x0005, and the RSA public key must all equal a plain G1
    // card's, so the G2 content leaves the G1 side untouched.
    for (const auto fid : joined(G1_DF_EFS, {0x0002, 0x0005})) {
        EXPECT_EQ(g2.fileContent(fid), g1.fileContent(fid)) << std::hex << fid;
    }
    EXPECT_EQ(g2.publicKeyDer(), g1.publicKeyDer());
}

TEST(Profiles, G1DownloadOfAG2CardVerifies)
{
    SimulatedDriverCard card = g2Card(Profile::G2_V2);
    // Runs the G1 download over APDUs and verifies it against the root public key in
    // SIMCARD_KEYS_DIR. chainError is printed on failure.
    const auto records = ddd::parseDownloadFile(downloadThroughApdus(card));
    const auto verification =
        ddd::verifyDownload(records, ddd::readRootKeyFile(std::string(SIMCARD_KEYS_DIR) + "/root-public.bin"));
    EXPECT_TRUE(verification.allValid()) << verification.chainError;
}

TEST(Profiles, ApplicationIdentificationsAnnounceTheDriverCardCounts)
{
    const SimulatedDriverCard v1 = g2Card(Profile::G2_V1);
    const SimulatedDriverCard v2 = g2Card(Profile::G2_V2);
    // Driver card, version, n1 12, n2 24, n6 13776, n3 200, n4 112, n8 336, n9 112, n7 200.
    EXPECT_EQ(v1.g2FileContent(0x0501), hex("01 0100 0C 18 35D0 00C8 0070 0150 0070 00C8"));
    EXPECT_EQ(v2.g2FileContent(0x0501), hex("01 0101 0C 18 35D0 00C8 0070 0150 0070 00C8"));
    // Length of the following data, n10 1120, n11 1624, n12 336, n13 3072.
    EXPECT_EQ(v2.g2FileContent(0x0525), hex("0008 0460 0658 0150 0C00"));
}

struct AnnouncedSize {
    std::uint16_t fid;
    std::size_t size;
};

// EF sizes worked out from what the card's own application identifications announce.
std::vector<AnnouncedSize> sizesAnnouncedBy(const Bytes& identification, const Bytes& identificationV2)
{
    // Bytes 0 to 2 precede the counts. n1 and n2 are single bytes at offsets 3 and 4, and the rest
    // are big-endian pairs from offset 5.
    const std::size_t n1 = identification[3];
    const std::size_t n2 = identification[4];
    const std::size_t n6 = u16(identification, 5);
    const std::size_t n3 = u16(identification, 7);
    const std::size_t n4 = u16(identification, 9);
    const std::size_t n8 = u16(identification, 11);
    const std::size_t n9 = u16(identification, 13);
    const std::size_t n7 = u16(identification, 15);
    // Each size is a fixed header plus a count times a record size. With n3 = 200, EF 0x0505 is 2
    // + 48 * 200 = 9602 bytes; with n1 = 12, EF 0x0502 is 11 * 24 * 12 = 3168.
    std::vector<AnnouncedSize> sizes{
        {0x0501, 17},           {0x0520, 143},          {0x0521, 53},         {0x0502, 11 * 24 * n1},
        {0x0503, 2 * 24 * n2},  {0x0504, 4 + n6},       {0x0505, 2 + 48 * n3}, {0x0506, 2 + 21 * n4},
        {0x0507, 19},           {0x0508, 46},           {0x050E, 4},          {0x0522, 2 + 5 * n9},
        {0x0523, 2 + 10 * n7},  {0x0524, 2 + 18 * n8},
    };
    // An empty identificationV2 stands for a G2_V1 card and leaves out the V2-only EFs. Otherwise
    // the counts start at offset 2, after the two-byte length.
    if (!identificationV2.empty()) {
        const std::size_t n10 = u16(identificationV2, 2);
        const std::size_t n11 = u16(identificationV2, 4);
        const std::size_t n12 = u16(identificationV2, 6);
        const std::size_t n13 = u16(identificationV2, 8);
        // With n11 = 1624, EF 0x0529 is 2 + 20 * 1624 = 32482 bytes. EF 0x0540 is n13 bytes with
        // no pointer header.
        sizes.insert(sizes.end(), {{0x0525, 10}, {0x0526, 2 + 5 * n4}, {0x0527, 2 + 5 * n8}, {0x0528, 2 + 17 * n10},
                                   {0x0529, 2 + 20 * n11}, {0x0530, 2 + 5 * n12}, {0x0540, n13}});
    }
    return sizes;
}

class AnnouncedSizeTest : public ::testing::TestWithParam<Profile> {};

TEST_P(AnnouncedSizeTest, EveryEfEndsWhereTheApplicationIdentificationSays)
{
    SimulatedDriverCard card = g2Card(GetParam());
    card.transmit(selectTachographG2());
    card.transmit(selectFile(0x0501));
    const Bytes identification = dataOf(card.transmit(readBinary(0, 17)));
    Bytes identificationV2;
    if (GetParam() == Profile::G2_V2) {
        card.transmit(selectFile(0x0525));
        identificationV2 = dataOf(card.transmit(readBinary(0, 10)));
        // The V2 identification must announce 8 following bytes, which are the four counts read by
        // sizesAnnouncedBy.
        ASSERT_EQ(u16(identificationV2, 0), 8) << "length of the following data";
    }
    for (const auto& [fid, size] : sizesAnnouncedBy(identification, identificationV2)) {
        EXPECT_EQ(card.g2FileContent(fid).size(), size) << std::hex << fid;
        if (fid == 0x0540) {
            continue; // not readable in plain
        }
        card.transmit(selectFile(fid));
        // The last byte must read back and one byte at offset size must answer 6B 00, so the EF
        // ends exactly where announced. Offsets are 16-bit, and every announced size fits in that
        // range.
        const auto last = static_cast<std::uint16_t>(size - 1);
        const Bytes lastByteAndOk{card.g2FileContent(fid).back(), 0x90, 0x00};
        EXPECT_EQ(card.transmit(readBinary(last, 1)), lastByteAndOk) << std::hex << fid;
        EXPECT_EQ(card.transmit(readBinary(static_cast<std::uint16_t>(size), 1)), hex("6B 00")) << std::hex << fid;
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, AnnouncedSizeTest, ::testing::Values(Profile::G2_V1, Profile::G2_V2),
                         [](const auto& info) { return info.param == Profile::G2_V1 ? "G2V1" : "G2V2"; });

struct CyclicFile {
    std::uint16_t fid;
    // Length in bytes of one record behind the pointer.
    std::size_t recordSize;
};

// Behind the two-byte pointer: the newest record is filled, the slot after it empty.
TEST(G2Content, CyclicFilesHoldRecordsUpToTheNewest)
{
    const SimulatedDriverCard card = g2Card(Profile::G2_V2);
    for (const auto& [fid, recordSize] :
         {CyclicFile{0x0505, 48}, CyclicFile{0x0506, 21}, CyclicFile{0x0522, 5}, CyclicFile{0x0523, 10},
          CyclicFile{0x0524, 18}, CyclicFile{0x0526, 5}, CyclicFile{0x0527, 5}, CyclicFile{0x0528, 17},
          CyclicFile{0x0529, 20}, CyclicFile{0x0530, 5}}) {
        const Bytes& file = card.g2FileContent(fid);
        // The two-byte pointer is the index of the newest record. For example, pointer 3 in EF
        // 0x0505 puts the record at 2 + 3 * 48 = 146.
        const std::size_t newest = 2 + u16(file, 0) * recordSize;
        // The newest record and the slot after it must lie inside the file, or the slices below
        // would overrun.
        ASSERT_LE(newest + 2 * recordSize, file.size()) << std::hex << fid;
        const Bytes first = slice(file, 2, recordSize);
        const Bytes newestRecord = slice(file, newest, recordSize);
        const Bytes following = slice(file, newest + recordSize, recordSize);
        EXPECT_TRUE(std::ranges::any_of(first, [](auto byte) { return byte != 0; })) << std::hex << fid;
        EXPECT_TRUE(std::ranges::any_of(newestRecord, [](auto byte) { return byte != 0; })) << std::hex << fid;
        EXPECT_TRUE(std::ranges::all_of(following, [](auto byte) { return byte == 0; })) << std::hex << fid;
        // The first two records must differ, so the content is not one record repeated.
        EXPECT_NE(first, slice(file, 2 + recordSize, recordSize)) << "records differ: " << std::hex << fid;
    }
}

TEST(G2Content, HolderIsTheFirstGenerationApplicationsHolder)
{
    const SimulatedDriverCard card = g2Card(Profile::G2_V1);
    // EFs 0x0520 and 0x0521 must match byte for byte across the two applications.
    EXPECT_EQ(card.g2FileContent(0x0520), card.fileContent(0x0520));
    EXPECT_EQ(card.g2FileContent(0x0521), card.fileContent(0x0521));
}

TEST(G2Content, VuConfigurationNeedsSecureMessaging)
{
    SimulatedDriverCard card = g2Card(Profile::G2_V2);
    card.transmit(selectTachographG2());
    ASSERT_EQ(card.transmit(selectFile(0x0540)), hex("90 00"));
    // 0x0540 selects, but both a plain read and a plain update answer 69 82.
    EXPECT_EQ(card.transmit(readBinary(0, 16)), hex("69 82"));
    EXPECT_EQ(card.transmit(updateBinary(0, {0x01})), hex("69 82"));
}

struct LinkCase {
    std::string name;
    LinkCertificate link;
    std::uint16_t selection;
    Bytes firstBytes; // of the EF, when there is one
};

void PrintTo(const LinkCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class LinkCertificateEfTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkCertificateEfTest, HoldsWhatTheOptionSays)
{
    SimulatedDriverCard card = g2Card(Profile::G2_V1, Curve::NIST_P256, GetParam().link);
    card.transmit(selectTachographG2());
    // ABSENT gives no EF (6A 82), UNWRITTEN an EF of zeros, and PRESENT a certificate starting 7F
    // 21 81 C8.
    ASSERT_EQ(statusOf(card.transmit(selectFile(0xC109))), GetParam().selection);
    if (GetParam().selection == 0x9000) {
        EXPECT_EQ(dataOf(card.transmit(readBinary(0, 5))), GetParam().firstBytes);
        // The unwritten EF and the written one are both 204 bytes, the size of a certificate on
        // the P-256 curve this test uses.
        EXPECT_EQ(card.g2FileContent(0xC109).size(), 204u);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, LinkCertificateEfTest,
                         ::testing::Values(LinkCase{"Absent", LinkCertificate::ABSENT, 0x6A82, {}},
                                           LinkCase{"Unwritten", LinkCertificate::UNWRITTEN, 0x9000, hex("00 00 00 00 00")},
                                           LinkCase{"Present", LinkCertificate::PRESENT, 0x9000, hex("7F 21 81 C8 7F")}),
                         [](const auto& info) { return info.param.name; });

// Each application keeps its own last download time.
TEST(G2Content, CardDownloadIsWrittenInEachApplicationApart)
{
    SimulatedDriverCard card = g2Card(Profile::G2_V1);
    const Bytes original = card.fileContent(0x050E);
    card.transmit(selectTachographG2());
    card.transmit(selectFile(0x050E));
    ASSERT_EQ(card.transmit(updateBinary(0, hex("69 3A 1B 2C"))), hex("90 00"));
    EXPECT_EQ(card.g2FileContent(0x050E), hex("69 3A 1B 2C"));
    // Writing in the G2 application leaves the G1 copy as it was.
    EXPECT_EQ(card.fileContent(0x050E), original);

    card.transmit(selectTachograph());
    card.transmit(selectFile(0x050E));
    ASSERT_EQ(card.transmit(updateBinary(0, hex("69 3A 1B 2D"))), hex("90 00"));
    EXPECT_EQ(card.fileContent(0x050E), hex("69 3A 1B 2D"));
    card.transmit(selectTachographG2());
    card.transmit(selectFile(0x050E));
    // The later G1 write must not reach the G2 copy, which still reads the first stamp.
    EXPECT_EQ(card.transmit(readBinary(0, 4)), hex("69 3A 1B 2C 90 00"));
}

} // namespace
} // namespace simcard::test

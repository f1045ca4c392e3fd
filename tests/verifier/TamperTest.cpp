// Downloads made to pass for what they are not: files relabelled with their signatures, one card's application
// beside another card's, a second-generation chain that no installed root vouches for. None of them verifies.
#include "VerifierTestSupport.h"

#include "CardIdentity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace verifiertest {
namespace {

using merlocard::verifier::verifyDownload;
using simcard::Curve;
using simcard::LinkCertificate;
using simcard::Profile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// One card variant for the parameterised suites: the name becomes the test name, and the profile
// and curve choose the simulated download and the roots it is checked against.
struct CardCase {
    std::string name;
    Profile profile;
    Curve curve;
};

// Lets googletest print a failing parameter as its name rather than as raw bytes.
void PrintTo(const CardCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// Name generator for INSTANTIATE_TEST_SUITE_P; names within one instantiation must be distinct and
// use only letters, digits and underscores, as these do.
std::string nameOf(const ::testing::TestParamInfo<CardCase>& info)
{
    return info.param.name;
}

// Shared by the three suites below that run only on second-generation cards.
const auto SECOND_GENERATION_CARDS = ::testing::Values(CardCase{"G2V1NistP256", Profile::G2_V1, Curve::NIST_P256},
                                                       CardCase{"G2V2BrainpoolP256", Profile::G2_V2, Curve::BRAINPOOL_P256},
                                                       CardCase{"G2V2BrainpoolP384", Profile::G2_V2, Curve::BRAINPOOL_P384});

// Keeps the report's own order, so ElementsAre checks both the order of the failures and their
// content.
std::vector<std::string> failureTexts(const Report& report)
{
    std::vector<std::string> texts;
    for (const auto& failure : report.failures) {
        texts.push_back(failure.text());
    }
    return texts;
}

// Keeps only one application's notes, so a note about the other application cannot break an
// IsEmpty or ElementsAre check.
std::vector<std::string> noteTexts(const Report& report, Application application)
{
    std::vector<std::string> texts;
    for (const auto& note : report.notes) {
        if (note.application == application) {
            texts.push_back(note.text);
        }
    }
    return texts;
}

// Gives each file the other's tag: the data records and the signature records that follow them.
void relabel(Records& records, std::uint16_t first, std::uint16_t second, std::uint8_t dataAppendix)
{
    // Swapping the signature record as well keeps each signature matching the data stored beside
    // it, so only the check of the file's identity can catch the swap; the signature record's
    // appendix is taken to be one above the data's.
    for (const std::uint8_t appendix : {dataAppendix, static_cast<std::uint8_t>(dataAppendix + 1)}) {
        std::swap(recordOf(records, first, appendix).value, recordOf(records, second, appendix).value);
    }
}

std::string relabelled(const std::string& application, std::uint16_t fid, std::size_t holds, std::size_t gives)
{
    // Builds the expected failure text for a file whose size disagrees with its application
    // identification: holds is the size the tagged record carries, gives is the size expected for
    // that tag.
    return application + " " + merlocard::verifier::fidText(fid) + ": not the file its tag names: relabelled or resized ("
        + std::to_string(holds) + " bytes where its application identification gives " + std::to_string(gives) + ")";
}

// Events 12 per type, faults 24 per type on every profile of the simulated card.
constexpr std::size_t G1_EVENTS = 12 * 144;
// 24 × 48 = 1152 bytes; after the first-generation swap, 0x0502 carries these where 1728
// (G1_EVENTS) are expected, and 0x0503 carries 1728 where 1152 are expected.
constexpr std::size_t G1_FAULTS = 24 * 48;
// 12 × 11 × 24 = 3168 bytes.
constexpr std::size_t G2_EVENTS = 12 * 11 * 24;
// 24 × 2 × 24 = 1152 bytes, the same as G1_FAULTS, but the two files within each generation still
// differ in size, so swapping them is caught.
constexpr std::size_t G2_FAULTS = 24 * 2 * 24;

// Runs on a first-generation card and on second-generation cards, whose downloads also carry
// G1_DATA records that can be swapped.
class RelabelTest : public ::testing::TestWithParam<CardCase> {};

TEST_P(RelabelTest, ofTheFirstGenerationFailsBothFilesWhenItsApplicationIdentificationIsSigned)
{
    // Asks the simulated card to sign 0x0501 as well, so the sizes it gives are vouched for.
    Records records =
        downloadOf(cardOptions(GetParam().profile, GetParam().curve), {.signGen1ApplicationIdentification = true});
    relabel(records, 0x0502, 0x0503, G1_DATA);

    const Report report = verifyDownload(carddownload::fileOf(records), testRoots(GetParam().curve));

    EXPECT_THAT(failureTexts(report), ElementsAre(relabelled("G1", 0x0502, G1_FAULTS, G1_EVENTS),
                                                  relabelled("G1", 0x0503, G1_EVENTS, G1_FAULTS)));
    // With the identification signed, the report has nothing to say about resting on tags.
    EXPECT_THAT(noteTexts(report, Application::G1), IsEmpty());
}

TEST_P(RelabelTest, ofTheFirstGenerationFailsAndSaysTheIdentityRestsOnTagsWhenItsApplicationIdentificationIsUnsigned)
{
    // Default options leave 0x0501 unsigned.
    Records records = downloadOf(cardOptions(GetParam().profile, GetParam().curve));
    relabel(records, 0x0502, 0x0503, G1_DATA);

    const Report report = verifyDownload(carddownload::fileOf(records), testRoots(GetParam().curve));

    EXPECT_THAT(failureTexts(report), ElementsAre(relabelled("G1", 0x0502, G1_FAULTS, G1_EVENTS),
                                                  relabelled("G1", 0x0503, G1_EVENTS, G1_FAULTS)));
    // Both failures still appear, because the unsigned identification still gives the sizes; the
    // note only says that nothing vouches for them.
    EXPECT_THAT(noteTexts(report, Application::G1),
                ElementsAre("0x0501 is not signed (a download made before it was, or a card that refused to sign it): "
                            "which file is which rests on their tags alone"));
}

INSTANTIATE_TEST_SUITE_P(Cards, RelabelTest,
                         ::testing::Values(CardCase{"G1", Profile::G1, Curve::NIST_P256},
                                           CardCase{"G2V1NistP256", Profile::G2_V1, Curve::NIST_P256},
                                           CardCase{"G2V2BrainpoolP512", Profile::G2_V2, Curve::BRAINPOOL_P512}),
                         nameOf);

class SecondGenerationRelabelTest : public ::testing::TestWithParam<CardCase> {};

TEST_P(SecondGenerationRelabelTest, ofSizedFilesFailsBothFiles)
{
    Records records = downloadOf(cardOptions(GetParam().profile, GetParam().curve));
    // Swaps the same two tags in the second-generation application, where the expected sizes are
    // the G2 constants.
    relabel(records, 0x0502, 0x0503, G2_DATA);

    const Report report = verifyDownload(carddownload::fileOf(records), testRoots(GetParam().curve));

    EXPECT_THAT(failureTexts(report), ElementsAre(relabelled("G2", 0x0502, G2_FAULTS, G2_EVENTS),
                                                  relabelled("G2", 0x0503, G2_EVENTS, G2_FAULTS)));
}

// Identification and driving licence have fixed sizes of their own.
TEST_P(SecondGenerationRelabelTest, ofFixedSizeFilesFailsBothFiles)
{
    Records records = downloadOf(cardOptions(GetParam().profile, GetParam().curve));
    relabel(records, 0x0520, 0x0521, G2_DATA);

    const Report report = verifyDownload(carddownload::fileOf(records), testRoots(GetParam().curve));

    // These sizes come from the file's own fixed size rather than from the application
    // identification, hence the wording "where this file has".
    EXPECT_THAT(failureTexts(report),
                ElementsAre("G2 0x0520: not the file its tag names: relabelled or resized (53 bytes where this file has 143)",
                            "G2 0x0521: not the file its tag names: relabelled or resized (143 bytes where this file has 53)"));
}

INSTANTIATE_TEST_SUITE_P(Cards, SecondGenerationRelabelTest, SECOND_GENERATION_CARDS, nameOf);

// Specific conditions and places authentication are both 2 + 5 × 112 bytes on a version 2 card: nothing but their
// tags tells them apart, and the report says so.
TEST(RelabelOfFilesOfEqualSize, verifiesAndSaysTheIdentityRestsOnTheTags)
{
    Records records = downloadOf(cardOptions(Profile::G2_V2));
    relabel(records, 0x0522, 0x0526, G2_DATA);

    const Report report = verifyDownload(carddownload::fileOf(records), testRoots(Curve::NIST_P256));

    // Equal sizes and signatures that still match their data leave nothing to fail.
    EXPECT_TRUE(report.verified()) << describe(report);
    // The second note names a pair this test never touches: the notes come from equal sizes alone,
    // whether or not any file was swapped.
    EXPECT_THAT(noteTexts(report, Application::G2),
                ElementsAre("0x0522 and 0x0526 are both 562 bytes: which is which rests on their tags alone",
                            "0x0527 and 0x0530 are both 1682 bytes: which is which rests on their tags alone"));
}

TEST(ResizedFile, failsNamingTheFile)
{
    Records records = downloadOf(cardOptions(Profile::G2_V2));
    // 100 bytes, against the 32482 bytes that the identification gives for this file.
    recordOf(records, 0x0529, G2_DATA).value.resize(100);

    const Report report = verifyDownload(carddownload::fileOf(records), testRoots(Curve::NIST_P256));

    // Guards the index below; only the first failure is checked, and any later ones are ignored.
    ASSERT_FALSE(report.failures.empty());
    EXPECT_EQ(report.failures[0].text(), "G2 0x0529: not the file its tag names: relabelled or resized (100 bytes where "
                                         "its application identification gives 32482)");
}

class MixedCardsTest : public ::testing::TestWithParam<CardCase> {};

// Both applications hold, each under its own card's keys: only the card numbers tell.
TEST_P(MixedCardsTest, failNamingBothCardNumbers)
{
    // A second card with the same profile and curve but a different number.
    simcard::Options other = cardOptions(GetParam().profile, GetParam().curve);
    other.cardNumber = "D000009876543201";
    const Records first = downloadOf(cardOptions(GetParam().profile, GetParam().curve));
    const Records second = downloadOf(other);
    Records mixed;
    // Takes the first card's records with an appendix at most G1_SIGNATURE and the second card's
    // records from G2_DATA up, giving one card's first-generation application beside the other
    // card's second-generation one.
    std::ranges::copy_if(first, std::back_inserter(mixed), [](const auto& record) { return record.appendix <= G1_SIGNATURE; });
    std::ranges::copy_if(second, std::back_inserter(mixed), [](const auto& record) { return record.appendix >= G2_DATA; });

    const Report report = verifyDownload(carddownload::fileOf(mixed), testRoots(GetParam().curve));

    // Each half verifies under its own keys; the only failure is the mismatch of card numbers,
    // reported against 0x0520.
    EXPECT_THAT(failureTexts(report), ElementsAre("G2 0x0520: the two applications are of different cards (card "
                                                  + std::string(simcard::identity::CARD_NUMBER)
                                                  + " in G1, card D000009876543201 in G2)"));
    // The second card's download verifies on its own, so the failure above comes from the mix
    // alone.
    EXPECT_TRUE(verifyDownload(carddownload::fileOf(second), testRoots(GetParam().curve)).verified());
}

INSTANTIATE_TEST_SUITE_P(Cards, MixedCardsTest, SECOND_GENERATION_CARDS, nameOf);

// One way to make a chain end at a root that is not installed, together with the certificate the
// report must blame.
struct UnanchoredCase {
    std::string name;
    LinkCertificate link;
    // Alters the finished download; it takes the curve because the test root's identifier depends
    // on it.
    std::function<void(Records&, Curve)> change;
    std::uint16_t certificate; // whose authority is the root nobody installed
};

void PrintTo(const UnanchoredCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// Identifier of the test root for a curve, which differs from G2_ROOT_KEY_ID and from the other
// curves' test roots.
simcard::identity::KeyIdentifier testRootOf(Curve curve)
{
    auto identifier = simcard::identity::G2_ROOT_KEY_ID;
    // Adds the curve's enum value plus one to byte 4, wrapping at 256; for a curve whose value is
    // 0, byte 4 rises by 1.
    identifier[4] = static_cast<std::uint8_t>(identifier[4] + static_cast<int>(curve) + 1);
    return identifier;
}

void flipAuthorityOfCaCertificate(Records& records, Curve curve)
{
    Bytes& certificate = recordOf(records, 0xC108, G2_DATA).value;
    const auto root = testRootOf(curve);
    // The first occurrence of the test root's identifier in the CA certificate is taken as its
    // authority reference.
    const auto authority = std::ranges::search(certificate, root);
    ASSERT_FALSE(authority.empty());
    // Flipping the low bit of its last byte makes the certificate name an authority that testRoots
    // does not hold.
    authority.back() ^= 0x01;
}

// Every chain case runs on every second-generation card.
class UnanchoredChainTest : public ::testing::TestWithParam<std::tuple<UnanchoredCase, CardCase>> {};

// Everything below the root holds, under keys that only the unknown root would vouch for.
TEST_P(UnanchoredChainTest, isNotVerifiedThoughNothingFailed)
{
    const auto& [unanchored, card] = GetParam();
    // The link option decides whether the card's chain includes a link certificate, which
    // LinkCertificateDropped then removes as 0xC109.
    Records records = downloadOf(cardOptions(card.profile, card.curve, unanchored.link));
    unanchored.change(records, card.curve);

    const Report report = verifyDownload(carddownload::fileOf(records), testRoots(card.curve));

    EXPECT_FALSE(report.verified());
    // A chain that holds together but is anchored nowhere is neither verified nor failed, and the
    // report must tell these two states apart.
    EXPECT_FALSE(report.failed()) << describe(report);
    // Exactly one missing root, and it is blamed on the certificate the case names.
    ASSERT_EQ(report.missingRoots.size(), 1u);
    EXPECT_EQ(report.missingRoots[0].fid, unanchored.certificate);
    EXPECT_THAT(report.missingRoots[0].text(), HasSubstr("not installed"));
}

// Test names join the two case names, for example LinkCertificateDroppedG2V1NistP256.
INSTANTIATE_TEST_SUITE_P(
    Chains, UnanchoredChainTest,
    ::testing::Combine(
        ::testing::Values(UnanchoredCase{"AuthorityOfTheCaCertificateDamaged", LinkCertificate::ABSENT,
                                         flipAuthorityOfCaCertificate, 0xC108},
                          UnanchoredCase{"LinkCertificateDropped", LinkCertificate::PRESENT,
                                         [](Records& records, Curve) { removeRecord(records, 0xC109, G2_DATA); }, 0xC108}),
        SECOND_GENERATION_CARDS),
    [](const auto& info) { return std::get<0>(info.param).name + std::get<1>(info.param).name; });

// A whole chain of an invented root, the card sign key signing every file: it holds in itself.
TEST(ForgedChain, isNotVerifiedThoughNothingFailed)
{
    ddd::test::Gen2Card forger;
    // The forger issues its own chain from a root that testRoots does not hold.
    forger.issue();

    const Report report = verifyDownload(carddownload::fileOf(downloadSignedBy(forger)), testRoots(Curve::NIST_P256));

    EXPECT_FALSE(report.verified());
    EXPECT_FALSE(report.failed()) << describe(report);
    ASSERT_EQ(report.missingRoots.size(), 1u);
    // The missing root reported is the forger's own authority, compared byte by byte.
    EXPECT_TRUE(std::ranges::equal(report.missingRoots[0].root, forger.memberStateContent.authority));
}

TEST(SignedFirstGenerationApplicationIdentification, verifiesWithoutNoteAndFailsWhenDamaged)
{
    Records records = downloadOf(cardOptions(Profile::G1), {.signGen1ApplicationIdentification = true});
    // Checked before the change, because the next line alters records in place.
    const Report intact = verifyDownload(carddownload::fileOf(records), testRoots(Curve::NIST_P256));
    // Flips one bit and leaves the size unchanged, so only the signature check can catch it.
    recordOf(records, 0x0501, G1_DATA).value[3] ^= 0x01;

    const Report damaged = verifyDownload(carddownload::fileOf(records), testRoots(Curve::NIST_P256));

    EXPECT_TRUE(intact.verified()) << describe(intact);
    EXPECT_THAT(intact.notes, IsEmpty());
    ASSERT_FALSE(damaged.failures.empty());
    // The signature failure is expected last among the failures.
    EXPECT_EQ(damaged.failures.back().text(), "G1 0x0501: signature does not verify");
}

} // namespace
} // namespace verifiertest

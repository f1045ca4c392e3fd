// Signatures checked while the download is read: the check of the complete file takes an early outcome only for
// the very key, data and signature it was found for, and reaches the same verdict as without.
#include "VerifierTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace verifiertest {
namespace {

using merlocard::verifier::EarlySignatures;
using merlocard::verifier::verifyDownload;
using simcard::Curve;
using simcard::Profile;

// Feeds the download to EarlySignatures in the steps carddownload::stepsOf splits it into, so the
// early check sees the records as they would arrive.
EarlySignatures fedWith(const Records& records)
{
    EarlySignatures early;
    for (const Bytes& step : carddownload::stepsOf(records)) {
        early.add(step);
    }
    return early;
}

std::vector<std::string> failureTexts(const Report& report)
{
    std::vector<std::string> texts;
    for (const auto& failure : report.failures) {
        texts.push_back(failure.text());
    }
    return texts;
}

// Counts G2 signature records, which is the number of early checks expected, since only
// second-generation signatures are checked early.
std::size_t gen2Signatures(const Records& records)
{
    return static_cast<std::size_t>(
        std::ranges::count_if(records, [](const auto& record) { return record.appendix == G2_SIGNATURE; }));
}

TEST(EarlySignatures, ChecksEverySecondGenerationSignedFileAsItArrives)
{
    // Two curves, so the early check runs on more than one key size.
    for (const Curve curve : {Curve::NIST_P256, Curve::BRAINPOOL_P384}) {
        const Records records = downloadOf(cardOptions(Profile::G2_V2, curve));
        const Bytes file = carddownload::fileOf(records);
        const auto roots = testRoots(curve);

        const EarlySignatures early = fedWith(records);
        const Report withEarly = verifyDownload(file, roots, early);

        EXPECT_EQ(early.checked(), gen2Signatures(records));
        EXPECT_TRUE(withEarly.verified()) << describe(withEarly);
        // Early checks must leave the total of signatures checked the same as a verification
        // without them.
        EXPECT_EQ(withEarly.signaturesChecked, verifyDownload(file, roots).signaturesChecked);
    }
}

TEST(EarlySignatures, TheWholeFileAtOnceCountsTheSameAndGarbageIsLeftAlone)
{
    const Records records = downloadOf(cardOptions(Profile::G2_V1));
    EarlySignatures early;
    // A short fragment and an empty step come first. They must add no checks and must not disturb
    // the whole-file step after them.
    early.add(Bytes{0xC1, 0x01});
    early.add(Bytes{});
    early.add(carddownload::fileOf(records));
    // Giving the whole file in one step yields the same count as feeding it step by step.
    EXPECT_EQ(early.checked(), gen2Signatures(records));
}

// Each case changes only one side, so an early outcome may be used only when key, data and
// signature match the file checked whole.
struct MismatchCase {
    std::string name;
    // What the early check was given, and the file then checked whole.
    std::function<void(Records&)> changeEarly;
    std::function<void(Records&)> changeFile;
    std::vector<std::string> failures;
};

void PrintTo(const MismatchCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

void spoil(Records& records, std::uint16_t fid, std::uint8_t appendix)
{
    // Flips bit 0x40 of the second byte. The length stays the same, so only the signature check
    // can tell.
    recordOf(records, fid, appendix).value[1] ^= 0x40;
}

class EarlyOutcomeOfOtherBytes : public ::testing::TestWithParam<MismatchCase> {};

TEST_P(EarlyOutcomeOfOtherBytes, IsNotTaken)
{
    const simcard::Options options = cardOptions(Profile::G2_V2);
    Records early = downloadOf(options);
    Records file = early;
    GetParam().changeEarly(early);
    GetParam().changeFile(file);

    const Report report = verifyDownload(carddownload::fileOf(file), testRoots(Curve::NIST_P256), fedWith(early));

    EXPECT_EQ(failureTexts(report), GetParam().failures) << describe(report);
}

// Leaves the records untouched, for the side of a case that must match the real download.
const auto nothing = [](Records&) {};

// A spoiled signature or changed data fails only when it is in the file checked whole. The same
// change seen only early leaves no failure, so an early outcome for other bytes, good or bad, is
// never reused.
INSTANTIATE_TEST_SUITE_P(
    Cases, EarlyOutcomeOfOtherBytes,
    ::testing::Values(
        MismatchCase{"SpoiledSignatureInTheFile", nothing, [](Records& r) { spoil(r, 0x0502, G2_SIGNATURE); },
                     {"G2 0x0502: signature does not verify"}},
        MismatchCase{"SpoiledSignatureEarlyOnly", [](Records& r) { spoil(r, 0x0502, G2_SIGNATURE); }, nothing, {}},
        MismatchCase{"ChangedDataInTheFile", nothing, [](Records& r) { spoil(r, 0x0529, G2_DATA); },
                     {"G2 0x0529: signature does not verify"}},
        MismatchCase{"ChangedDataEarlyOnly", [](Records& r) { spoil(r, 0x0529, G2_DATA); }, nothing, {}},
        // Another card's sign certificate early: its key made none of these signatures, which all hold under the
        // file's own.
        MismatchCase{"AnotherCardSignKeyEarly",
                     [](Records& r) {
                         // A Brainpool P-256 card's sign certificate replaces this P-256 card's,
                         // so the early checks run under a key that made none of the file's
                         // signatures.
                         Records other = downloadOf(cardOptions(Profile::G2_V2, Curve::BRAINPOOL_P256));
                         recordOf(r, 0xC101, G2_DATA).value = recordOf(other, 0xC101, G2_DATA).value;
                     },
                     nothing, {}}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace verifiertest

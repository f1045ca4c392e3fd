// The check that begins with the download: given the records as the card gives them, or not at all, or
// abandoned with the download, it judges the complete download as the verifier does.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CardDownload.h"
#include "run/DownloadCheck.h"
#include "Files.h"
#include "ScratchDirectory.h"
#include "verifier/verifyDownload.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Records = std::vector<carddownload::Record>;

// Builds a simulated card with the given profile and returns the records that downloadRecords
// reads from it.
Records downloadOf(simcard::Profile profile)
{
    simcard::Options options;
    options.profile = profile;
    simcard::SimulatedDriverCard simulated(options);
    return carddownload::downloadRecords(simulated);
}

RootSources testRoots()
{
    // The test roots directory as the only source of roots.
    return {{TOOL_TEST_ROOTS_DIR}, false};
}

// Feeds the check each step of the records in order, as a running download would hand them over.
void handOver(DownloadCheck& check, const Records& records)
{
    for (const Bytes& step : carddownload::stepsOf(records)) {
        check.add(step);
    }
}

// Reports are compared by their failure texts, so two reports match when they fail for the same
// reasons in the same order.
std::vector<std::string> failureTexts(const merlocard::verifier::Report& report)
{
    std::vector<std::string> texts;
    for (const auto& failure : report.failures) {
        texts.push_back(failure.text());
    }
    return texts;
}

TEST(DownloadCheck, JudgesTheCompleteDownloadAsTheVerifierDoesWhetherHandedTheRecordsOrNot)
{
    Records records = downloadOf(simcard::Profile::G2_V2);
    // The copy has the lowest bit of the last byte flipped in each record with fid 0x0504 and
    // appendix 0x03, so its content no longer matches what was signed.
    Records spoiled = records;
    for (auto& record : spoiled) {
        if (record.fid == 0x0504 && record.appendix == 0x03) {
            record.value.back() ^= 0x01;
        }
    }
    // For the clean and for the spoiled download, a check that was handed the records and one that
    // was not must both report what verifyDownload reports for the same file.
    for (const Records* download : {&records, &spoiled}) {
        const Bytes file = carddownload::fileOf(*download);
        const auto expected =
            merlocard::verifier::verifyDownload(file, loadRoots(testRoots()).roots);
        DownloadCheck handed(testRoots());
        handOver(handed, *download);
        DownloadCheck unhanded(testRoots());

        const auto fromHanded = handed.of(file).report;
        const auto fromUnhanded = unhanded.of(file).report;

        EXPECT_EQ(failureTexts(fromHanded), failureTexts(expected));
        EXPECT_EQ(failureTexts(fromUnhanded), failureTexts(expected));
        EXPECT_EQ(fromHanded.signaturesChecked, expected.signaturesChecked);
        EXPECT_EQ(fromHanded.chainEnds.size(), expected.chainEnds.size());
    }
    // Makes sure the spoiling really causes a failure; otherwise the loop would only compare clean
    // reports.
    EXPECT_FALSE(failureTexts(merlocard::verifier::verifyDownload(carddownload::fileOf(spoiled),
                                                                  loadRoots(testRoots()).roots))
                     .empty());
}

TEST(DownloadCheck, ReportsTheRootsFilesThatHoldNoRoot)
{
    const testfiles::ScratchDirectory roots("download-check-roots");
    for (const auto& entry : std::filesystem::directory_iterator(TOOL_TEST_ROOTS_DIR)) {
        std::filesystem::copy_file(entry.path(), roots.path() / entry.path().filename());
    }
    // A file holding no root sits beside the copied roots.
    testfiles::writeBytes(roots.path() / "notes.txt", {'n', 'o'});
    DownloadCheck check({{roots.path().string()}, false});

    const auto outcome = check.of(carddownload::fileOf(downloadOf(simcard::Profile::G2_V1)));

    // The extra file is skipped rather than fatal: the download still verifies, and only notes.txt
    // is listed as skipped.
    EXPECT_TRUE(outcome.report.verified());
    ASSERT_EQ(outcome.skippedRoots.size(), 1u);
    EXPECT_EQ(outcome.skippedRoots[0].path.filename(), "notes.txt");
}

// A download that fails or is stopped midway leaves its check without a verdict asked for: it must end quietly,
// whatever its thread is doing.
TEST(DownloadCheck, EndsQuietlyWhenTheDownloadIsAbandoned)
{
    const Records records = downloadOf(simcard::Profile::G2_V2);
    // The check is destroyed without of() ever being called, after none, one, half or all of the
    // records were handed over; the test passes if each destruction returns without hanging or
    // crashing.
    for (std::size_t handedOver : {std::size_t{0}, std::size_t{1}, records.size() / 2, records.size()}) {
        DownloadCheck check(testRoots());
        handOver(check, Records(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(handedOver)));
    }
}

} // namespace

/*
 * Tests the ddd-records tool on a download made of a simulated first-generation card's records
 * with a second-generation record block appended after them. SetUp downloads the first-generation
 * card through APDUs, `download` appends the block built from a `Gen2Card`'s records and writes
 * the file into a scratch directory, and `run` calls the tool and keeps what it printed. The
 * arguments are the download file, then optionally the first-generation root key, then optionally
 * a trust anchor file for the second-generation chain. Exit status 0 means everything listed
 * verified or nothing was checked, 1 means a signature or chain is invalid, and 2 means an
 * unusable trust anchor file.
 */
#include "Gen2TestPki.h"

#include "CardTestSupport.h"

#include <gtest/gtest.h>

#include "Files.h"
#include "ScratchDirectory.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace ddd::test {
namespace {

namespace fs = std::filesystem;

// Public root key that the first-generation certificate chain of the simulated card is checked
// against; passed as the second argument.
const std::string ROOT_KEY = std::string(SIMCARD_KEYS_DIR) + "/root-public.bin";

// ddd-records on a first-generation download from the simulated card followed
// by a second-generation block, as a G2 card's download is laid out.
class RecordListingGen2Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        simcard::SimulatedDriverCard gen1Card;
        // Runs once for each test, since every test gets a new fixture, so tests may change their
        // own copy of `gen1Download`.
        gen1Download = simcard::test::downloadThroughApdus(gen1Card);
    }

    std::string write(const std::string& name, const Bytes& bytes) const
    {
        // Files live in the scratch directory, and the returned path string is spliced into the
        // tool's command line.
        const fs::path path = directory / name;
        testfiles::writeBytes(path, bytes);
        return path.string();
    }

    std::string download(const std::vector<Record>& gen2Records) const
    {
        // The first-generation bytes come first and the second-generation block is appended after
        // them.
        Bytes file = gen1Download;
        const Bytes gen2Block = fileOf(gen2Records);
        file.insert(file.end(), gen2Block.begin(), gen2Block.end());
        return write("download.ddd", file);
    }

    int run(const std::string& arguments)
    {
        // The output is kept in a member so that every assertion can print it in its failure
        // message.
        auto outcome = simcard::test::runRecordsTool(arguments, directory);
        printed = std::move(outcome.printed);
        return outcome.exitStatus;
    }

    // The appended newline makes a match end at a line end but not start at one. So
    // `printedLine("052003 signature 64")` does not match a line that goes on with " valid".
    bool printedLine(const std::string& line) const { return printed.find(line + "\n") != std::string::npos; }

    const testfiles::ScratchDirectory scratch{"ddd-records-g2"};
    // Bound to `scratch`, which must stay declared above this member so that it is constructed
    // first.
    const fs::path& directory = scratch.path();
    Bytes gen1Download;
    std::string printed;
};

TEST_F(RecordListingGen2Test, ValidDownloadListsGen2RecordsAndBothChains)
{
    Gen2Card card(Gen2Card::Curves{TestCurve::NIST_P256, TestCurve::BRAINPOOL_P384, TestCurve::BRAINPOOL_P384});
    // The anchor below is read after this call, so it is whatever `rootCertificate` holds once the
    // link to the new root is made.
    card.linkToNewRoot(TestCurve::BRAINPOOL_P384);
    const std::string file = download(card.records());
    const std::string anchor = write("root.bin", card.rootCertificate);

    EXPECT_EQ(run(file + " " + ROOT_KEY + " " + anchor), 0) << printed;
    EXPECT_TRUE(printedLine("052001 signature 128 valid")) << printed;
    EXPECT_TRUE(printedLine("c10102 data 270")) << printed;
    EXPECT_TRUE(printedLine("c10902 data 237")) << printed;
    EXPECT_TRUE(printedLine("050402 data 13780")) << printed;
    // A 96-byte signature is two 48-byte values of a 384-bit curve, as this card uses; the default
    // card's signatures below are 64 bytes.
    EXPECT_TRUE(printedLine("050403 signature 96 valid")) << printed;
    // Both chain lines are printed together, the first-generation one first.
    EXPECT_NE(printed.find("certificate chain: valid\nG2 certificate chain: valid\n"), std::string::npos) << printed;
    EXPECT_TRUE(printed.ends_with("G2 certificate chain: valid\n")) << printed;
    // 25 first-generation record lines, 9 second-generation record lines and the two chain lines
    // make 36 newlines.
    EXPECT_EQ(std::ranges::count(printed, '\n'), 25 + 9 + 2) << "G1 records, G2 records and two chain lines";
}

TEST_F(RecordListingGen2Test, CorruptedGen2SignatureFails)
{
    const Gen2Card card;
    auto records = card.records();
    // Flipping one bit of the last record, the `050403` signature, makes only that signature
    // invalid; the `052003` signature and the chain still verify, yet the exit status is 1.
    records.back().value[5] ^= 0x01;
    const std::string file = download(records);

    EXPECT_EQ(run(file + " " + ROOT_KEY + " " + write("root.bin", card.rootCertificate)), 1) << printed;
    EXPECT_TRUE(printedLine("050403 signature 64 INVALID")) << printed;
    EXPECT_TRUE(printedLine("052003 signature 64 valid")) << printed;
    EXPECT_TRUE(printedLine("G2 certificate chain: valid")) << printed;
}

TEST_F(RecordListingGen2Test, Gen2ChainFailureIsPrintedWithItsReason)
{
    const Gen2Card card;
    // A second card has its own root, so its root certificate does not anchor `card`'s chain. The
    // first-generation chain still verifies, the second-generation chain fails with the reason
    // given, and signatures depending on that chain are reported INVALID.
    const Gen2Card otherCard;
    const std::string file = download(card.records());

    EXPECT_EQ(run(file + " " + ROOT_KEY + " " + write("other.bin", otherCard.rootCertificate)), 1) << printed;
    EXPECT_TRUE(printedLine("certificate chain: valid")) << printed;
    EXPECT_TRUE(printedLine("G2 certificate chain: INVALID: member-state certificate: signature does not verify with "
                            "the key of the root"))
        << printed;
    EXPECT_TRUE(printedLine("052003 signature 64 INVALID")) << printed;
}

TEST_F(RecordListingGen2Test, Gen2BlockWithoutAnchorIsInvalid)
{
    const std::string file = download(Gen2Card().records());
    // The root key is given but no anchor, so the second-generation chain cannot be checked, and
    // this counts as invalid.
    EXPECT_EQ(run(file + " " + ROOT_KEY), 1) << printed;
    EXPECT_TRUE(printedLine("G2 certificate chain: INVALID: no trust anchor given for second-generation certificates"))
        << printed;
}

TEST_F(RecordListingGen2Test, WithoutRootKeyOnlyTheStructureIsListed)
{
    const std::string file = download(Gen2Card().records());
    // With only the file, records are listed without verdicts, no chain line is printed, and the
    // exit status is 0.
    EXPECT_EQ(run(file), 0) << printed;
    EXPECT_TRUE(printedLine("052003 signature 64")) << printed;
    EXPECT_EQ(printed.find("chain"), std::string::npos) << printed;
}

TEST_F(RecordListingGen2Test, Gen1DownloadPrintsNoGen2Line)
{
    // A first-generation-only download given an anchor ignores the anchor: the output ends at the
    // first-generation chain line and never mentions G2.
    const std::string file = write("g1.ddd", gen1Download);
    EXPECT_EQ(run(file + " " + ROOT_KEY + " " + write("root.bin", Gen2Card().rootCertificate)), 0) << printed;
    EXPECT_TRUE(printed.ends_with("certificate chain: valid\n")) << printed;
    EXPECT_EQ(printed.find("G2"), std::string::npos) << printed;
}

TEST_F(RecordListingGen2Test, UnusableAnchorFileIsAUsageError)
{
    const Gen2Card card;
    const std::string file = download(card.records());
    // A member-state certificate is not a root, so the tool rejects it as a usage error with exit
    // status 2.
    const std::string notARoot = write("member-state.bin", card.memberStateCertificate);

    EXPECT_EQ(run(file + " " + ROOT_KEY + " " + notARoot), 2) << printed;
    EXPECT_NE(printed.find("trust anchor " + notARoot + ": equipment type 0e, expected 0d"), std::string::npos)
        << printed;
    // A path to a file that does not exist is a usage error too.
    EXPECT_EQ(run(file + " " + ROOT_KEY + " " + (directory / "absent.bin").string()), 2) << printed;
}

} // namespace
} // namespace ddd::test

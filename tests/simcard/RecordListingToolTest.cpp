/*
 * Runs the ddd-records tool on downloads taken from a default simulated card, each test in its own
 * scratch directory, and checks its exit status and printed lines. The tool exits 0 for a valid
 * download and also when no root key is given. It exits 1 for an invalid signature or a truncated
 * file, and 2 for a missing file or empty arguments.
 */
#include "CardTestSupport.h"
#include "Files.h"
#include "ScratchDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace simcard::test {
namespace {

namespace fs = std::filesystem;

const std::string ROOT_KEY = std::string(SIMCARD_KEYS_DIR) + "/root-public.bin";

// Runs ddd-records in a scratch directory of its own and keeps what it printed.
class RecordListingToolTest : public ::testing::Test {
protected:
    fs::path writeDownload(const Bytes& bytes) const
    {
        const fs::path path = directory / "data.ddd";
        testfiles::writeBytes(path, bytes);
        return path;
    }

    int run(const std::string& arguments)
    {
        auto outcome = runRecordsTool(arguments, directory);
        printed = std::move(outcome.printed);
        return outcome.exitStatus;
    }

    // scratch is declared before directory, so it is constructed first and directory can bind to
    // its path.
    const testfiles::ScratchDirectory scratch{"simcard-records"};
    const fs::path& directory = scratch.path();
    std::string printed;
};

Bytes cardDownload()
{
    SimulatedDriverCard card;
    return downloadThroughApdus(card);
}

TEST_F(RecordListingToolTest, ValidDownloadPassesWithOneLinePerRecord)
{
    const fs::path file = writeDownload(cardDownload());
    EXPECT_EQ(run(file.string() + " " + ROOT_KEY), 0) << printed;
    EXPECT_NE(printed.find("052000 data 143\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("052001 signature 128 valid\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("c10000 data 194\n"), std::string::npos) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 26) << "25 records and the chain";
}

TEST_F(RecordListingToolTest, CorruptedSignatureFails)
{
    Bytes download = cardDownload();
    download[download.size() - 10] ^= 0x01; // inside the last record: the signature of 0522
    const fs::path file = writeDownload(download);
    EXPECT_EQ(run(file.string() + " " + ROOT_KEY), 1) << printed;
    EXPECT_NE(printed.find("052201 signature 128 INVALID\n"), std::string::npos) << printed;
}

TEST_F(RecordListingToolTest, WithoutRootKeyOnlyTheStructureCounts)
{
    Bytes download = cardDownload();
    download[download.size() - 10] ^= 0x01;
    const fs::path file = writeDownload(download);
    // Without a root key, the same corrupted download still exits 0, and the signature line
    // carries no verdict.
    EXPECT_EQ(run(file.string()), 0) << printed;
    EXPECT_NE(printed.find("052201 signature 128\n"), std::string::npos) << printed;
}

TEST_F(RecordListingToolTest, TruncatedFileFails)
{
    Bytes download = cardDownload();
    download.pop_back();
    const fs::path file = writeDownload(download);
    EXPECT_EQ(run(file.string() + " " + ROOT_KEY), 1) << printed;
    EXPECT_NE(printed.find("truncated"), std::string::npos) << printed;
}

TEST_F(RecordListingToolTest, MissingFileAndBadUsageAreReported)
{
    // A missing input file and an empty argument list both exit 2.
    EXPECT_EQ(run((directory / "absent.ddd").string()), 2) << printed;
    EXPECT_EQ(run(""), 2) << printed;
}

} // namespace
} // namespace simcard::test

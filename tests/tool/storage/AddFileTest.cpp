/*
 * Checks addFile, which writes bytes under a new name in a directory and returns the path. The
 * first file is stem.ddd, and later ones take numbers upward, skipping names already taken. A
 * missing directory fails with a std::system_error that names the path and leaves nothing behind.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Files.h"
#include "ScratchDirectory.h"
#include "storage/addFile.h"

namespace {

using testing::ElementsAre;
using testfiles::readBytes;
using testfiles::ScratchDirectory;
using testfiles::writeBytes;

TEST(AddFile, NeverReplacesAFileButNumbersTheNewOne)
{
    const ScratchDirectory scratch("driver-card-tool", ScratchDirectory::Working::INSIDE);
    std::filesystem::create_directory("fleet");
    // C_X_2.ddd is taken beforehand, so the second write must skip to _3 and leave that file's
    // byte 7 alone.
    writeBytes("fleet/C_X_2.ddd", {7});

    const auto first = addFile("fleet", "C_X", {1});
    const auto second = addFile("fleet", "C_X", {2});
    // A trailing slash on the directory yields the same form of path, without a doubled slash.
    const auto third = addFile("fleet/", "C_X", {3});

    EXPECT_EQ(first, "fleet/C_X.ddd");
    EXPECT_EQ(second, "fleet/C_X_3.ddd");
    EXPECT_EQ(third, "fleet/C_X_4.ddd");
    EXPECT_EQ(readBytes("fleet/C_X.ddd"), std::vector<std::uint8_t>{1});
    EXPECT_EQ(readBytes("fleet/C_X_2.ddd"), std::vector<std::uint8_t>{7});
    EXPECT_EQ(readBytes("fleet/C_X_3.ddd"), std::vector<std::uint8_t>{2});
    EXPECT_EQ(readBytes("fleet/C_X_4.ddd"), std::vector<std::uint8_t>{3});
    EXPECT_THAT(testfiles::directoryEntries("fleet"), ElementsAre("C_X.ddd", "C_X_2.ddd", "C_X_3.ddd", "C_X_4.ddd"));
}

TEST(AddFile, NamesTheFileAndTheReasonAndLeavesNothingWhenTheDirectoryIsMissing)
{
    const ScratchDirectory scratch("driver-card-tool", ScratchDirectory::Working::INSIDE);
    try {
        addFile("missing", "C_X", {1});
        FAIL() << "no failure reported";
    } catch (const std::system_error& failure) {
        EXPECT_EQ(failure.code(), std::errc::no_such_file_or_directory);
        EXPECT_THAT(failure.what(), testing::StartsWith("addFile(): Cannot write missing/C_X.ddd: "));
    }
    // The failed write leaves no temporary or partial file in the scratch directory.
    EXPECT_TRUE(scratch.entries().empty());
}

} // namespace

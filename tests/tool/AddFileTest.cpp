/*
 * Checks addFile, which writes bytes into a directory as the base name with .ddd. It never
 * overwrites an existing file: it numbers the new file past the names already taken. On failure it
 * throws std::system_error naming the path and leaves nothing behind.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScratchDirectory.h"
#include "addFile.h"

namespace {

using testing::ElementsAre;
using testsupport::readFile;
using testsupport::ScratchDirectory;
using testsupport::writeFile;

TEST(AddFile, NeverReplacesAFileButNumbersTheNewOne)
{
    const ScratchDirectory scratch;
    std::filesystem::create_directory("fleet");
    // C_X_2 is taken beforehand, so the second write skips to _3 and the 7 is kept. The trailing
    // slash in the third call gives the same form of path.
    writeFile("fleet/C_X_2.ddd", {7});

    const auto first = addFile("fleet", "C_X", {1});
    const auto second = addFile("fleet", "C_X", {2});
    const auto third = addFile("fleet/", "C_X", {3});

    EXPECT_EQ(first, "fleet/C_X.ddd");
    EXPECT_EQ(second, "fleet/C_X_3.ddd");
    EXPECT_EQ(third, "fleet/C_X_4.ddd");
    EXPECT_EQ(readFile("fleet/C_X.ddd"), std::vector<std::uint8_t>{1});
    EXPECT_EQ(readFile("fleet/C_X_2.ddd"), std::vector<std::uint8_t>{7});
    EXPECT_EQ(readFile("fleet/C_X_3.ddd"), std::vector<std::uint8_t>{2});
    EXPECT_EQ(readFile("fleet/C_X_4.ddd"), std::vector<std::uint8_t>{3});
    EXPECT_THAT(testsupport::entriesOf("fleet"), ElementsAre("C_X.ddd", "C_X_2.ddd", "C_X_3.ddd", "C_X_4.ddd"));
}

TEST(AddFile, NamesTheFileAndTheReasonAndLeavesNothingWhenTheDirectoryIsMissing)
{
    const ScratchDirectory scratch;
    try {
        addFile("missing", "C_X", {1});
        FAIL() << "no failure reported";
    } catch (const std::system_error& failure) {
        EXPECT_EQ(failure.code(), std::errc::no_such_file_or_directory);
        EXPECT_THAT(failure.what(), testing::StartsWith("addFile(): Cannot write missing/C_X.ddd: "));
    }
    // With the directory missing, the scratch directory must remain empty.
    EXPECT_TRUE(scratch.entries().empty());
}

} // namespace

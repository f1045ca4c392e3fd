/*
 * Exercises replaceFile with the real file calls, each test inside a fresh scratch directory: the
 * new file's permissions follow the umask, a longer file is replaced without leftover bytes, a
 * failed final rename leaves no temporary file behind, and an unwritable path is reported with the
 * path and the system's reason. failureOf turns the thrown std::system_error into its error code,
 * and UmaskOverride puts the process umask back when the test ends.
 */
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ScratchDirectory.h"
#include "replaceFile.h"

namespace {

using testing::ElementsAre;
using testsupport::readFile;
using testsupport::ScratchDirectory;
using testsupport::writeFile;

const std::vector<std::uint8_t> NEW_CONTENT{0x00, 0x02, 0x00, 0x00, 0x01, 0xAA};

std::error_code failureOf(const std::string& path)
{
    try {
        replaceFile(path, NEW_CONTENT);
    } catch (const std::system_error& failure) {
        return failure.code();
    }
    return {};
}

// umask returns the mask it replaces; the destructor restores it so the process-wide setting does
// not carry into later tests.
class UmaskOverride {
public:
    explicit UmaskOverride(mode_t mask)
        : previous(::umask(mask))
    {
    }
    ~UmaskOverride() { ::umask(previous); }
    UmaskOverride(const UmaskOverride&) = delete;
    UmaskOverride& operator=(const UmaskOverride&) = delete;

private:
    mode_t previous;
};

TEST(ReplaceFile, CreatesTheFileWithTheModeANewFileWouldGet)
{
    const ScratchDirectory scratch;
    // The default 0666 of a new file, masked by 027, gives 0640: read and write for the owner,
    // read for the group, as the check below expects.
    const UmaskOverride mask(027);
    replaceFile("./data.ddd", NEW_CONTENT);
    EXPECT_EQ(readFile("data.ddd"), NEW_CONTENT);
    EXPECT_EQ(std::filesystem::status("data.ddd").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write
                  | std::filesystem::perms::group_read);
    EXPECT_THAT(scratch.entries(), ElementsAre("data.ddd"));
}

TEST(ReplaceFile, ReplacesALongerFileWhole)
{
    const ScratchDirectory scratch;
    // Much longer than NEW_CONTENT, so any tail left by writing in place would show in the read.
    writeFile("data.ddd", std::vector<std::uint8_t>(100000, 0xEE));
    replaceFile("./data.ddd", NEW_CONTENT);
    EXPECT_EQ(readFile("data.ddd"), NEW_CONTENT);
    EXPECT_THAT(scratch.entries(), ElementsAre("data.ddd"));
}

TEST(ReplaceFile, FailedRenameRemovesTheTemporaryFileAndLeavesTheTarget)
{
    const ScratchDirectory scratch;
    // A non-empty directory at the target makes the final rename fail; the test accepts any of the
    // three errnos the system may report for that.
    std::filesystem::create_directory("data.ddd");
    writeFile("data.ddd/kept", {1, 2, 3});
    EXPECT_THAT(failureOf("./data.ddd").value(), testing::AnyOf(EISDIR, ENOTEMPTY, EEXIST));
    EXPECT_THAT(scratch.entries(), ElementsAre("data.ddd"));
    EXPECT_EQ(readFile("data.ddd/kept"), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(ReplaceFile, NamesTheFileAndTheReasonWhenItCannotBeWritten)
{
    const ScratchDirectory scratch;
    try {
        // The parent directory does not exist, so the write fails with ENOENT and nothing is
        // created.
        replaceFile("./missing/data.ddd", NEW_CONTENT);
        FAIL() << "no failure reported";
    } catch (const std::system_error& failure) {
        EXPECT_EQ(failure.code(), std::errc::no_such_file_or_directory);
        EXPECT_THAT(failure.what(), testing::StartsWith("replaceFile(): Cannot write ./missing/data.ddd: "));
        EXPECT_THAT(failure.what(), testing::EndsWith(": " + failure.code().message()));
    }
    EXPECT_TRUE(scratch.entries().empty());
}

} // namespace

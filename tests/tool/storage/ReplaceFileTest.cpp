/*
 * Exercises replaceFile, which writes new content to a path and returns the name under which it
 * kept an earlier file there, or nullopt when there was none. A new file gets the mode the umask
 * gives. An earlier file is renamed after its modification time, with `_2` added on a clash.
 * Failures throw std::system_error naming the path, and leave no temporary file behind. The tests
 * work in a scratch directory that is the working directory, so relative paths land there.
 */
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Files.h"
#include "ScratchDirectory.h"
#include "UmaskOverride.h"
#include "storage/replaceFile.h"

namespace {

using testing::ElementsAre;
using testfiles::readBytes;
using testfiles::ScratchDirectory;
using testfiles::writeBytes;
using testsupport::currentUmask;
using testsupport::UmaskOverride;

// Six bytes, far shorter than the 100000-byte earlier file below, so a truncated keep would show.
const std::vector<std::uint8_t> NEW_CONTENT{0x00, 0x02, 0x00, 0x00, 0x01, 0xAA};

// Returns the code of a thrown std::system_error, or a default code whose value is 0 when
// replaceFile succeeds. Other exceptions pass through.
std::error_code failureOf(const std::string& path)
{
    try {
        replaceFile(path, NEW_CONTENT);
    } catch (const std::system_error& failure) {
        return failure.code();
    }
    return {};
}

TEST(ReplaceFile, CreatesTheFileWithTheModeANewFileWouldGet)
{
    const ScratchDirectory scratch("driver-card-tool", ScratchDirectory::Working::INSIDE);
    // With umask 027 a new file gets 0666 & ~027 = 0640, owner read-write and group read, as
    // checked below.
    const UmaskOverride mask(027);
    replaceFile("./data.ddd", NEW_CONTENT);
    EXPECT_EQ(readBytes("data.ddd"), NEW_CONTENT);
    EXPECT_EQ(std::filesystem::status("data.ddd").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write
                  | std::filesystem::perms::group_read);
    EXPECT_THAT(scratch.entries(), ElementsAre("data.ddd"));
}

// Reading the umask by setting it lets one thread's read catch another's temporary 0, so that both the files
// and the process end up world-writable.
TEST(ReplaceFile, StoresFromTwoThreadsAtOnceKeepTheUmaskAndTheMode)
{
    const ScratchDirectory scratch("driver-card-tool", ScratchDirectory::Working::INSIDE);
    const UmaskOverride mask(027);
    constexpr int STORES_PER_THREAD = 200;
    // Each thread stores in its own directory under distinct names, so no earlier file is ever
    // kept and every store creates one new file.
    const auto storeMany = [](const std::string& directory) {
        for (int i = 0; i < STORES_PER_THREAD; ++i) {
            replaceFile(directory + "/" + std::to_string(i) + ".ddd", NEW_CONTENT);
        }
    };
    std::filesystem::create_directory("a");
    std::filesystem::create_directory("b");
    // The "a" literal becomes the lambda's std::string argument when the thread starts.
    std::thread first(storeMany, "a");
    std::thread second(storeMany, "b");
    first.join();
    second.join();

    // Any store that changed the umask while reading it and raced the other thread would leave a
    // different value here.
    EXPECT_EQ(currentUmask(), 027);
    std::size_t files = 0;
    // Walks the whole scratch directory, subdirectories included, so a stray temporary file would
    // also be counted and checked.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
        if (entry.is_regular_file()) {
            ++files;
            EXPECT_EQ(entry.status().permissions(),
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write
                          | std::filesystem::perms::group_read)
                << entry.path();
        }
    }
    // 2 threads × 200 stores = 400 files, exactly one per store.
    EXPECT_EQ(files, 2 * STORES_PER_THREAD);
}

// Sets the access time and the modification time alike. Flag 0 follows a symbolic link at `path`.
void setModificationTime(const std::filesystem::path& path, std::time_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        throw std::system_error(errno, std::generic_category(), "utimensat");
    }
}

// 1577836800 is 2020-01-01 00:00:00 UTC. One day adds 86400 and 03:04:05 adds 11045, giving
// 1577934245. Its date and time make the `20200102-030405` part of the kept names.
constexpr std::time_t JAN_2_2020_03_04_05_UTC = 1577934245;

// The 100000-byte earlier file must come back whole, not cut to the length of the new content.
TEST(ReplaceFile, KeepsALongerEarlierFileWholeUnderItsModificationTime)
{
    const ScratchDirectory scratch("driver-card-tool", ScratchDirectory::Working::INSIDE);
    const std::vector<std::uint8_t> earlier(100000, 0xEE);
    writeBytes("data.ddd", earlier);
    setModificationTime("data.ddd", JAN_2_2020_03_04_05_UTC);

    const auto kept = replaceFile("./data.ddd", NEW_CONTENT);

    // Kept name = directory prefix and stem, `-`, the timestamp, then the extension: `./data` +
    // `-20200102-030405` + `.ddd`.
    EXPECT_EQ(kept, "./data-20200102-030405.ddd");
    EXPECT_EQ(readBytes("data.ddd"), NEW_CONTENT);
    EXPECT_EQ(readBytes("data-20200102-030405.ddd"), earlier);
    EXPECT_THAT(scratch.entries(), ElementsAre("data-20200102-030405.ddd", "data.ddd"));
}

// The first write finds no file and keeps nothing. The second keeps the first under the timestamp.
// The third finds that name taken, because the time was set to the same second, so it adds `_2`.
TEST(ReplaceFile, ThreeWritesWithinOneSecondKeepAllThree)
{
    const ScratchDirectory scratch("driver-card-tool", ScratchDirectory::Working::INSIDE);
    const std::vector<std::vector<std::uint8_t>> downloads{{1}, {2, 2}, {3, 3, 3}};
    std::filesystem::create_directory("out");
    std::vector<std::optional<std::string>> kept;
    for (const auto& download : downloads) {
        kept.push_back(replaceFile("out/card.ddd", download));
        setModificationTime("out/card.ddd", JAN_2_2020_03_04_05_UTC);
    }
    EXPECT_THAT(kept, ElementsAre(std::nullopt, "out/card-20200102-030405.ddd", "out/card-20200102-030405_2.ddd"));
    EXPECT_EQ(readBytes("out/card-20200102-030405.ddd"), downloads[0]);
    EXPECT_EQ(readBytes("out/card-20200102-030405_2.ddd"), downloads[1]);
    EXPECT_EQ(readBytes("out/card.ddd"), downloads[2]);
}

// A target without an extension keeps it that way: only the timestamp is appended.
TEST(ReplaceFile, KeptNameTakesTheTargetsExtension)
{
    const ScratchDirectory scratch("driver-card-tool", ScratchDirectory::Working::INSIDE);
    writeBytes("card", {9});
    setModificationTime("card", JAN_2_2020_03_04_05_UTC);
    EXPECT_EQ(replaceFile("card", NEW_CONTENT), "card-20200102-030405");
    EXPECT_THAT(scratch.entries(), ElementsAre("card", "card-20200102-030405"));
}

// A non-empty directory named like the target makes the final rename fail. Which of the three
// codes comes back depends on the system and filesystem.
TEST(ReplaceFile, FailedRenameRemovesTheTemporaryFileAndLeavesTheTarget)
{
    const ScratchDirectory scratch("driver-card-tool", ScratchDirectory::Working::INSIDE);
    std::filesystem::create_directory("data.ddd");
    writeBytes("data.ddd/kept", {1, 2, 3});
    EXPECT_THAT(failureOf("./data.ddd").value(), testing::AnyOf(EISDIR, ENOTEMPTY, EEXIST));
    EXPECT_THAT(scratch.entries(), ElementsAre("data.ddd"));
    EXPECT_EQ(readBytes("data.ddd/kept"), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(ReplaceFile, NamesTheFileAndTheReasonWhenItCannotBeWritten)
{
    const ScratchDirectory scratch("driver-card-tool", ScratchDirectory::Working::INSIDE);
    try {
        replaceFile("./missing/data.ddd", NEW_CONTENT);
        FAIL() << "no failure reported";
    } catch (const std::system_error& failure) {
        EXPECT_EQ(failure.code(), std::errc::no_such_file_or_directory);
        EXPECT_THAT(failure.what(), testing::StartsWith("replaceFile(): Cannot write ./missing/data.ddd: "));
        EXPECT_THAT(failure.what(), testing::EndsWith(": " + failure.code().message()));
    }
    // Nothing was created, not even a temporary file, because the directory itself is missing.
    EXPECT_TRUE(scratch.entries().empty());
}

} // namespace

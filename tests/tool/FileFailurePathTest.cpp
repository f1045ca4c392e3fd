// The download's file handling built against failing stand-ins: file systems without hard links (FAT on a USB
// stick) and renames that fail, where every file must stay as it was or both downloads must survive.

#include <cerrno>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "FileCallSeam.h"
#include "Files.h"
#include "ScratchDirectory.h"
#include "replaceFile.h"

namespace {

using testing::ElementsAre;
using testfiles::readBytes;
using testfiles::ScratchDirectory;
using testfiles::writeBytes;

// Different fill bytes and lengths, so a read can tell the earlier download from the new one.
const std::vector<std::uint8_t> EARLIER(5000, 0x11);
const std::vector<std::uint8_t> NEW_CONTENT(7000, 0x22);
constexpr std::time_t JAN_2_2020_03_04_05_UTC = 1577934245;
// The name the tests expect the earlier download to be kept under, carrying the date and time the
// constructor stamps on it.
const std::string KEPT = "data-20200102-030405.ddd";

// A scratch directory holding an earlier download, and stand-ins that fail as chosen for this test only.
class EarlierDownload {
public:
    explicit EarlierDownload(fileseam::Failures failures)
    {
        // The scratch member is built before this body runs, so data.ddd is written inside the
        // scratch directory, not the caller's working directory.
        writeBytes("data.ddd", EARLIER);
        // Sets access and modification times alike, so the kept name the tests expect does not
        // depend on when the test runs.
        const timespec times[2] = {{JAN_2_2020_03_04_05_UTC, 0}, {JAN_2_2020_03_04_05_UTC, 0}};
        ::utimensat(AT_FDCWD, "data.ddd", times, 0);
        // The chosen failures take effect only once the earlier download is in place.
        fileseam::failures() = failures;
    }
    // Zeroes every entry so later tests make the real calls again; this runs before the scratch
    // member is destroyed.
    ~EarlierDownload() { fileseam::failures() = {}; }
    EarlierDownload(const EarlierDownload&) = delete;
    EarlierDownload& operator=(const EarlierDownload&) = delete;

    const ScratchDirectory& directory() const { return scratch; }

private:
    ScratchDirectory scratch{"driver-card-tool", ScratchDirectory::Working::INSIDE};
};

// Returns the code carried by a std::system_error, or an empty error_code whose value is 0 when
// replaceFile succeeds.
std::error_code failureOfReplacing()
{
    try {
        replaceFile("./data.ddd", NEW_CONTENT);
    } catch (const std::system_error& failure) {
        return failure.code();
    }
    return {};
}

class WithoutHardLinks : public testing::TestWithParam<int> {};

TEST_P(WithoutHardLinks, RenamesTheEarlierDownloadAsideFirst)
{
    // A refused hard link, for each errno of the suite, must lead to the earlier file being
    // renamed to KEPT and the new content written under the old name, leaving exactly those two
    // entries.
    const EarlierDownload earlier({.link = GetParam()});
    EXPECT_EQ(replaceFile("./data.ddd", NEW_CONTENT), "./" + KEPT);
    EXPECT_EQ(readBytes("data.ddd"), NEW_CONTENT);
    EXPECT_EQ(readBytes(KEPT), EARLIER);
    EXPECT_THAT(earlier.directory().entries(), ElementsAre(KEPT, "data.ddd"));
}

// The name generator makes each instance's name the number of its errno.
INSTANTIATE_TEST_SUITE_P(Refusals, WithoutHardLinks, testing::Values(EPERM, EOPNOTSUPP, ENOSYS, EMLINK),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

TEST(WithoutHardLinksAndAKeptNameTaken, NeverRenamesOverTheOlderKeptFile)
{
    const EarlierDownload earlier({.link = EPERM});
    writeBytes(KEPT, {0x33});
    // With KEPT already taken, the earlier download goes to the same stem with a _2 suffix, and
    // the file already under KEPT keeps its single byte.
    EXPECT_EQ(replaceFile("./data.ddd", NEW_CONTENT), "./data-20200102-030405_2.ddd");
    EXPECT_EQ(readBytes(KEPT), std::vector<std::uint8_t>{0x33});
    EXPECT_EQ(readBytes("data-20200102-030405_2.ddd"), EARLIER);
    EXPECT_EQ(readBytes("data.ddd"), NEW_CONTENT);
}

struct FailureCase {
    std::string name;
    fileseam::Failures failures;
    int expectedErrno;
};

// Names the case in failure messages.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailedReplacement : public testing::TestWithParam<FailureCase> {};

TEST_P(FailedReplacement, LeavesOnlyTheEarlierDownloadAsItWas)
{
    const EarlierDownload earlier(GetParam().failures);
    // Only the errno value is compared, not the category; a success would give 0 and fail every
    // case.
    EXPECT_EQ(failureOfReplacing().value(), GetParam().expectedErrno);
    EXPECT_EQ(readBytes("data.ddd"), EARLIER);
    EXPECT_THAT(earlier.directory().entries(), ElementsAre("data.ddd"));
}

// Each case fails one step; in the last two, link is refused with EPERM to take the route without
// hard links, and the reported code is the later step's errno, never the EPERM.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailedReplacement,
    testing::Values(FailureCase{"LinkFailsForAnotherReason", {.link = EIO}, EIO},
                    FailureCase{"RenameOverFailsAfterTheLink", {.rename = EIO}, EIO},
                    FailureCase{"RenameAsideFailsWithoutHardLinks", {.link = EPERM, .renameat2 = EROFS}, EROFS},
                    FailureCase{"RenameInFailsWithoutHardLinks", {.link = EPERM, .rename = ENOSPC}, ENOSPC}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

} // namespace

// The download's file handling built against failing stand-ins: file systems without hard links (FAT on a USB
// stick) and file calls that fail, where every file must stay as it was or both downloads must survive, and the
// message must say where they are.

#include <cerrno>
#include <csignal>
#include <cstring>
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
#include "storage/StopSignals.h"
#include "storage/replaceFile.h"

namespace {

using testing::ElementsAre;
using testfiles::readBytes;
using testfiles::ScratchDirectory;
using testfiles::writeBytes;

// The two contents differ in both size and byte, so readBytes shows any mix-up between the files.
const std::vector<std::uint8_t> EARLIER(5000, 0x11);
const std::vector<std::uint8_t> NEW_CONTENT(7000, 0x22);
// Set as the earlier download's modification time, from which its kept name KEPT is formed.
constexpr std::time_t JAN_2_2020_03_04_05_UTC = 1577934245;
const std::string KEPT = "data-20200102-030405.ddd";

// A scratch directory holding an earlier download, and stand-ins that fail as chosen for this test only.
class EarlierDownload {
public:
    // The scratch member is built before this body runs, so data.ddd is written inside it; the
    // failures are installed only once the earlier file is in place.
    explicit EarlierDownload(fileseam::Failures failures)
    {
        writeBytes("data.ddd", EARLIER);
        const timespec times[2] = {{JAN_2_2020_03_04_05_UTC, 0}, {JAN_2_2020_03_04_05_UTC, 0}};
        ::utimensat(AT_FDCWD, "data.ddd", times, 0);
        fileseam::failures() = failures;
    }
    // The wrappers are reset in the destructor body, before the scratch member is destroyed, so no
    // queued failure outlives the test.
    ~EarlierDownload() { fileseam::reset(); }
    EarlierDownload(const EarlierDownload&) = delete;
    EarlierDownload& operator=(const EarlierDownload&) = delete;

    const ScratchDirectory& directory() const { return scratch; }

private:
    ScratchDirectory scratch{"driver-card-tool", ScratchDirectory::Working::INSIDE};
};

// Gives the error code of a failed replacement, or an empty code when it succeeded.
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

// When link refuses with one of these errnos, replaceFile renames the earlier download aside to
// its kept name, moves the new one in and returns the kept path.
TEST_P(WithoutHardLinks, RenamesTheEarlierDownloadAsideFirst)
{
    const EarlierDownload earlier({.link = {GetParam()}});
    EXPECT_EQ(replaceFile("./data.ddd", NEW_CONTENT), "./" + KEPT);
    EXPECT_EQ(readBytes("data.ddd"), NEW_CONTENT);
    EXPECT_EQ(readBytes(KEPT), EARLIER);
    EXPECT_THAT(earlier.directory().entries(), ElementsAre(KEPT, "data.ddd"));
}

// These errnos count as a refusal of hard links; another errno, such as EIO, fails the replacement
// (see LinkFailsForAnotherReason).
INSTANTIATE_TEST_SUITE_P(Refusals, WithoutHardLinks, testing::Values(EPERM, EOPNOTSUPP, ENOSYS, EMLINK),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// The rename aside must not overwrite an existing kept file: with KEPT taken, the earlier download
// goes to _2 and the byte 0x33 stays.
TEST(WithoutHardLinksAndAKeptNameTaken, NeverRenamesOverTheOlderKeptFile)
{
    const EarlierDownload earlier({.link = {EPERM}});
    writeBytes(KEPT, {0x33});
    EXPECT_EQ(replaceFile("./data.ddd", NEW_CONTENT), "./data-20200102-030405_2.ddd");
    EXPECT_EQ(readBytes(KEPT), std::vector<std::uint8_t>{0x33});
    EXPECT_EQ(readBytes("data-20200102-030405_2.ddd"), EARLIER);
    EXPECT_EQ(readBytes("data.ddd"), NEW_CONTENT);
}

const std::string CANNOT_KEEP = "cannot keep the file already there";
const std::string CANNOT_RENAME_OVER = "cannot rename the temporary file over it";

// One failing step: the failures to queue, the errno and the wording expected in the message, and
// which names must hold the earlier download afterwards.
struct FailureCase {
    std::string name;
    fileseam::Failures failures;
    int expectedErrno;
    std::string failedStep; // as the message says it, before the errno's text
    // Every entry of the directory afterwards, each holding the earlier download.
    std::vector<std::string> namesOfTheEarlierDownload{"data.ddd"};
};

// Names the case in failure messages.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailedReplacement : public testing::TestWithParam<FailureCase> {};

TEST_P(FailedReplacement, KeepsTheEarlierDownloadAndSaysWhere)
{
    // Each case queues failures for the step it names. It then checks the errno and the message,
    // and that every remaining name still holds the earlier download.
    const EarlierDownload earlier(GetParam().failures);
    try {
        replaceFile("./data.ddd", NEW_CONTENT);
        ADD_FAILURE() << "no failure reported";
    } catch (const std::system_error& failure) {
        EXPECT_EQ(failure.code().value(), GetParam().expectedErrno);
        // The message reads: function, path, failed step, then the errno's strerror text.
        EXPECT_EQ(std::string(failure.what()), "replaceFile(): Cannot write ./data.ddd: " + GetParam().failedStep
                                                   + ": " + std::strerror(GetParam().expectedErrno));
    }
    EXPECT_EQ(earlier.directory().entries(), GetParam().namesOfTheEarlierDownload);
    for (const auto& name : GetParam().namesOfTheEarlierDownload) {
        EXPECT_EQ(readBytes(name), EARLIER) << name;
    }
}

// One case per step that can fail. In the last two cases undoing also fails: after a link, the
// extra name cannot be removed, so the earlier download has two names; without links, the second
// queued rename fails, so the download stays only at its kept name. The message still reports the
// first errno and says where the earlier download is.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailedReplacement,
    testing::Values(
        FailureCase{"TemporaryFileCannotBeCreated", {.mkostemp = {EMFILE}}, EMFILE,
                    "cannot create a temporary file beside it"},
        FailureCase{"ModeCannotBeSet", {.fchmod = {EPERM}}, EPERM, "cannot set the mode of the temporary file"},
        FailureCase{"WriteFails", {.write = {ENOSPC}}, ENOSPC, "cannot write the temporary file"},
        FailureCase{"FlushFails", {.fsync = {EIO}}, EIO, "cannot flush the temporary file to disk"},
        FailureCase{"CloseFails", {.close = {EIO}}, EIO, "cannot close the temporary file"},
        FailureCase{"EarlierFileCannotBeLookedAt", {.lstat = {EACCES}}, EACCES,
                    "cannot look at the file already there"},
        FailureCase{"LinkFailsForAnotherReason", {.link = {EIO}}, EIO, CANNOT_KEEP},
        FailureCase{"RenameOverFailsAfterTheLink", {.rename = {EIO}}, EIO, CANNOT_RENAME_OVER},
        FailureCase{"RenameAsideFailsWithoutHardLinks", {.link = {EPERM}, .renameat2 = {EROFS}}, EROFS, CANNOT_KEEP},
        FailureCase{"RenameInFailsWithoutHardLinks", {.link = {EPERM}, .rename = {ENOSPC}}, ENOSPC,
                    CANNOT_RENAME_OVER},
        // The new download cannot take its place, and putting the earlier one back fails too.
        FailureCase{"ExtraNameCannotBeRemovedAfterTheLink",
                    {.rename = {ENOSPC}, .unlink = {EIO}},
                    ENOSPC,
                    "the earlier download stays at ./data.ddd and also at ./" + KEPT + " (cannot remove that name: "
                        + std::strerror(EIO) + "); " + CANNOT_RENAME_OVER,
                    {KEPT, "data.ddd"}},
        FailureCase{"KeptFileCannotBeRenamedBackWithoutHardLinks",
                    {.link = {EPERM}, .rename = {ENOSPC, EIO}},
                    ENOSPC,
                    "the earlier download is now at ./" + KEPT + ", nothing at ./data.ddd (cannot rename it back: "
                        + std::strerror(EIO) + "); " + CANNOT_RENAME_OVER,
                    {KEPT}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// An EINTR from write is retried instead of reported, and the replacement ends as usual.
TEST(InterruptedWrite, IsTakenUpAgain)
{
    const EarlierDownload earlier({.write = {EINTR}});
    EXPECT_EQ(replaceFile("./data.ddd", NEW_CONTENT), "./" + KEPT);
    EXPECT_EQ(readBytes("data.ddd"), NEW_CONTENT);
    EXPECT_EQ(readBytes(KEPT), EARLIER);
}

TEST(DirectoryFlushFails, IsReportedWithBothDownloadsInPlace)
{
    // The queued open failure comes after the rename: the new and kept files are both in place,
    // and the error is still returned.
    const EarlierDownload earlier({.open = {EIO}});
    EXPECT_EQ(failureOfReplacing().value(), EIO);
    EXPECT_EQ(readBytes("data.ddd"), NEW_CONTENT);
    EXPECT_EQ(readBytes(KEPT), EARLIER);
}

// Between the temporary file's creation and its rename: the run stops before anything in the directory changes.
TEST(SignalWhileTheFileIsWritten, LeavesNoTemporaryFileAndTheEarlierDownloadInPlace)
{
    // No failures are queued; the SIGTERM raised before the first write is what stops the
    // replacement.
    const EarlierDownload earlier({});
    // Without StopSignals in scope, SIGTERM's default action would end the test process instead of
    // surfacing as StopRequested.
    const StopSignals stopSignals;
    fileseam::beforeWrite() = [](int) { std::raise(SIGTERM); };
    EXPECT_THROW(replaceFile("./data.ddd", NEW_CONTENT), StopRequested);
    EXPECT_THAT(earlier.directory().entries(), ElementsAre("data.ddd"));
    EXPECT_EQ(readBytes("data.ddd"), EARLIER);
}

TEST(StagedFile, ItsDescriptorIsNotInheritedByChildProcesses)
{
    const EarlierDownload earlier({});
    std::vector<bool> closedOnExec;
    // Records for each written descriptor whether FD_CLOEXEC is set; it must already be set when
    // the file is written, so a child started meanwhile cannot inherit it.
    fileseam::beforeWrite() = [&](int fd) { closedOnExec.push_back((::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0); };
    replaceFile("./data.ddd", NEW_CONTENT);
    // The not-empty check proves a write was seen at all, so Each(true) cannot pass on an empty
    // list.
    EXPECT_THAT(closedOnExec, testing::AllOf(testing::Not(testing::IsEmpty()), testing::Each(true)));
}

} // namespace

/*
 * Checks that when the tool cannot write its download file, the earlier file stays byte for byte,
 * no temporary file is left beside it, the run exits with status 2 and no UPDATE BINARY command
 * reaches the card. Each case runs the tool in a forked child after a `restrict` function takes
 * away the child's ability to write. One case drops to nobody in a read-only directory. The other
 * caps the file size. The expected stderr is rebuilt from the simulated card's own files, then the
 * errno text and the step that failed.
 */
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "Files.h"
#include "ScratchDirectory.h"
#include "ToolRun.h"
#include "support/CardInReader.h"

namespace {

using testing::ElementsAre;
using testsupport::CardInReader;
using testfiles::readBytes;
using testfiles::ScratchDirectory;
using testfiles::writeBytes;

// The earlier download the failed run must leave untouched. The size limit is set only in the
// child, so the parent writes this file freely.
const std::vector<std::uint8_t> OLD_DOWNLOAD(3000, 0x5A);
// Used as user id and group id alike.
constexpr uid_t NOBODY = 65534;
constexpr rlim_t FILE_SIZE_LIMIT = 4096; // well below a download

// Root writes anywhere whatever the mode says; as nobody the read-only directory really is read-only.
void loseTheRightToWrite()
{
    // Only root needs to drop anything, since any other user is already refused by the directory
    // mode. The group is changed first because once the user is nobody the process may no longer
    // change its group ids.
    if (::geteuid() == 0 && (::setresgid(NOBODY, NOBODY, NOBODY) != 0 || ::setresuid(NOBODY, NOBODY, NOBODY) != 0)) {
        throw std::runtime_error("cannot become nobody");
    }
}

// Writes past the limit then fail with EFBIG instead of killing the process.
void limitFileSize()
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is lowered. The hard limit read back by getrlimit is kept, which an
    // unprivileged process may always do.
    limit.rlim_cur = FILE_SIZE_LIMIT;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        throw std::runtime_error("cannot limit the file size");
    }
}

// `restrict` runs in the child only. `directoryMode` is applied to the scratch directory in the
// parent. The strerror text of `expectedErrno` appears twice in stderr, and `failedStep` names the
// step inside the system_error message.
struct FileFailureCase {
    std::string name;
    std::function<void()> restrict;
    std::filesystem::perms directoryMode;
    int expectedErrno;
    std::string failedStep;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const FileFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileCannotBeWritten : public testing::TestWithParam<FileFailureCase> {};

TEST_P(FileCannotBeWritten, KeepsTheOldFileAndLeavesTheCardUnstamped)
{
    const auto& c = GetParam();
    const ScratchDirectory scratch("driver-card-tool", ScratchDirectory::Working::INSIDE);
    writeBytes("data.ddd", OLD_DOWNLOAD);
    // Set after the old file is written, since the read-only mode would otherwise stop that write
    // too.
    std::filesystem::permissions(scratch.path(), c.directoryMode);
    CardInReader reader;

    // The privilege drop and the file size limit stay inside the child, so later tests run with
    // full rights.
    const auto outcome = testsupport::runToolInChild(c.restrict);

    const std::string reason = std::strerror(c.expectedErrno);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, testsupport::expectedOut(reader.card()));
    // The reason appears twice: once alone on its own line after the lines printed before the
    // write, and once at the end of the system_error text that names the file and the step.
    EXPECT_EQ(outcome.err, testsupport::expectedErrBeforeFileWrite(reader.card()) + reason + "\n"
                               + "std::system_error: replaceFile(): Cannot write ./data.ddd: " + c.failedStep
                               + ": " + reason + "\n");
    // Zero UPDATE BINARY commands means the card was not stamped after the failed write.
    EXPECT_EQ(outcome.updateBinaryCommands, 0u);
    EXPECT_EQ(readBytes(scratch.path() / "data.ddd"), OLD_DOWNLOAD);
    // Only the old file remains, so the temporary file made for the new content was removed.
    EXPECT_THAT(scratch.entries(), ElementsAre("data.ddd"));
}

// Mode 0555: readable and searchable by all, but writable by nobody apart from root.
const auto READ_ONLY_DIRECTORY = std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec
    | std::filesystem::perms::group_read | std::filesystem::perms::group_exec | std::filesystem::perms::others_read
    | std::filesystem::perms::others_exec;
// Mode 0755, so only the file size limit makes the write fail.
const auto WRITABLE_DIRECTORY = std::filesystem::perms::owner_all | std::filesystem::perms::group_read
    | std::filesystem::perms::group_exec | std::filesystem::perms::others_read | std::filesystem::perms::others_exec;

INSTANTIATE_TEST_SUITE_P(
    Causes, FileCannotBeWritten,
    testing::Values(FileFailureCase{"UnwritableDirectory", loseTheRightToWrite, READ_ONLY_DIRECTORY, EACCES,
                                    "cannot create a temporary file beside it"},
                    FileFailureCase{"WriteFailsPartWay", limitFileSize, WRITABLE_DIRECTORY, EFBIG,
                                    "cannot write the temporary file"}),
    [](const testing::TestParamInfo<FileFailureCase>& info) { return info.param.name; });

} // namespace

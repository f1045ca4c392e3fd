// The one-shot run with an output place the download cannot go to fails at once, before the minutes of reading
// the card: no command reaches the card and nothing is left behind.

#include "DaemonTest.h"
#include "Files.h"
#include "ScratchDirectory.h"

#include <gmock/gmock.h>

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using OutputPlaceTest = DaemonTest;

TEST_F(OutputPlaceTest, aMissingDirectoryFailsBeforeAnyCardCommand)
{
    const testfiles::ScratchDirectory scratch("e2e-output-place");
    const auto apduLog = scratch.path() / "apdu.log";
    const PrivateDaemon daemon({controlText({"apdu-log = " + apduLog.string()})});
    const auto run = runTool(daemon, scratch.path(), {"-o", "nosuchdir/"});

    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "std::system_error: Cannot write a download into nosuchdir: No such file or directory\n");
    EXPECT_THAT(testfiles::linesOf(apduLog), IsEmpty()) << "a command reached the card";
    EXPECT_THAT(testfiles::directoryEntries(scratch.path()), ElementsAre("apdu.log"));
}

// Root writes anywhere, so the directory is made read-only by a read-only bind mount in a mount namespace of the
// tool's own.
TEST_F(OutputPlaceTest, aReadOnlyDirectoryFailsBeforeAnyCardCommand)
{
    const testfiles::ScratchDirectory scratch("e2e-output-place-ro");
    const auto apduLog = scratch.path() / "apdu.log";
    const auto downloads = scratch.path() / "downloads";
    std::filesystem::create_directory(downloads);
    const PrivateDaemon daemon({controlText({"apdu-log = " + apduLog.string()})});

    const auto run = daemon.runClient({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                       R"(mount --bind -o ro "$1" "$1" && exec "$0" -o "$1")", paths::TOOL.string(),
                                       downloads.string()},
                                      scratch.path());

    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, "std::system_error: Cannot write a download into " + downloads.string()
                           + ": Read-only file system\n");
    EXPECT_THAT(testfiles::linesOf(apduLog), IsEmpty()) << "a command reached the card";
    EXPECT_THAT(testfiles::directoryEntries(downloads), IsEmpty());
}

} // namespace
} // namespace e2e

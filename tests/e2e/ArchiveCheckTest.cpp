// --verify on an archive as it may be: downloads beside a directory, a FIFO, a device and a file far too large.
// Each gives its own line, none stops the others, and a file that does not verify sets the status whatever the
// order. Text from a file reaches the terminal with its control characters replaced.

#include "DaemonTest.h"
#include "Files.h"
#include "ScratchDirectory.h"

#include <gmock/gmock.h>

#include <algorithm>

#include <sys/stat.h>

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

using ArchiveCheckTest = DaemonTest;

std::vector<std::string> linesIn(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

TEST_F(ArchiveCheckTest, judgesEachFileAloneAndNotVerifiedWinsInEveryOrder)
{
    const testfiles::ScratchDirectory scratch("e2e-archive-check");
    // The holder's surname starts with the terminal's "clear screen".
    const PrivateDaemon daemon({controlText({"surname = 1 1b5b324a4556494c"})});
    const auto download = runTool(daemon, scratch.path(), {"-o", "good.ddd"});
    ASSERT_EQ(download.exitStatus, 0) << download.err;
    const auto good = scratch.path() / "good.ddd";
    auto bytes = testfiles::readBytes(good);
    bytes.back() ^= 0x01;
    const auto flipped = scratch.path() / "flipped.ddd";
    testfiles::writeBytes(flipped, bytes);
    const auto directory = scratch.path() / "adir";
    std::filesystem::create_directory(directory);
    const auto fifo = scratch.path() / "pipe.ddd";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto huge = scratch.path() / "huge.ddd";
    testfiles::writeBytes(huge, {});
    std::filesystem::resize_file(huge, 1024L * 1024 * 1024);

    std::vector<std::string> files{good, flipped, directory, fifo, "/dev/zero", huge};
    for (std::size_t turn = 0; turn < files.size(); ++turn) {
        std::rotate(files.begin(), files.begin() + 1, files.end());
        std::vector<std::string> argv = paths::toolWithTestRoots();
        argv.push_back("--verify");
        argv.insert(argv.end(), files.begin(), files.end());

        const auto run = daemon.runClient(argv, scratch.path());

        EXPECT_EQ(run.exitStatus, 3) << run.err;
        EXPECT_THAT(linesIn(run.out),
                    UnorderedElementsAre(StartsWith(good.string() + ": verified: "),
                                         StartsWith(flipped.string() + ": failed: ")));
        EXPECT_THAT(run.out, HasSubstr(", ?[2JEVIL, ERIKA MARIA, "));
        EXPECT_EQ(run.out.find('\x1B'), std::string::npos);
        EXPECT_THAT(linesIn(run.err),
                    UnorderedElementsAre(directory.string() + ": is a directory",
                                         fifo.string() + ": is a FIFO, not a file",
                                         "/dev/zero: is a device, not a file",
                                         huge.string() + ": is larger than any card download can be (more than "
                                                         "4194304 bytes)"));
    }
}

} // namespace
} // namespace e2e

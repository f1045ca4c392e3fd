// The tool's reader check against the real service: it downloads only when
// exactly one reader is there, and says so plainly when the service is not.

#include "DaemonTest.h"
#include "Files.h"
#include "ScratchDirectory.h"

#include <gmock/gmock.h>

#include <ostream>

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// name gives the instantiated test's suffix; readers is how many virtual readers the daemon gets.
struct ReaderCountCase {
    const char* name;
    std::size_t readers;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ReaderCountCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class ReaderCountTest : public DaemonTest, public ::testing::WithParamInterface<ReaderCountCase> {};

TEST_P(ReaderCountTest, runsOnlyWithExactlyOneReader)
{
    const testfiles::ScratchDirectory scratch("e2e-readers");
    const auto workingDirectory = scratch.path() / "run";
    std::filesystem::create_directory(workingDirectory);
    std::vector<std::filesystem::path> apduLogs;
    std::vector<std::string> controls;
    // Each reader gets its own APDU log, so a command reaching any of them is caught.
    for (std::size_t i = 0; i < GetParam().readers; ++i) {
        apduLogs.push_back(scratch.path() / ("apdu-" + std::to_string(i) + ".log"));
        controls.push_back(controlText({"apdu-log = " + apduLogs.back().string()}));
    }
    // With zero readers the control list is empty, and the daemon starts with no readers.
    const PrivateDaemon daemon(controls);

    const auto run = runTool(daemon, workingDirectory);

    // Too few and too many readers end the same way: exit status 1 and the same message.
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "Exactly 1 reader must be connected!\n");
    EXPECT_EQ(run.out, "");
    // The tool runs in its own empty subdirectory, so any file it leaves shows up here.
    EXPECT_THAT(testfiles::directoryEntries(workingDirectory), IsEmpty());
    for (const auto& log : apduLogs)
        EXPECT_THAT(testfiles::linesOf(log), IsEmpty()) << "a card command reached " << log;
}

INSTANTIATE_TEST_SUITE_P(ReaderCounts, ReaderCountTest,
                         ::testing::Values(ReaderCountCase{"noReader", 0}, ReaderCountCase{"twoReaders", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// No daemon is started; the socket path points into an empty scratch directory, so establishing
// the context fails.
TEST(NoServiceTest, endsWithTheServiceErrorOfTheEstablishCall)
{
    const testfiles::ScratchDirectory scratch("e2e-no-service");
    const auto nothingListening = scratch.path() / "pcscd.comm";

    const auto run = runProcess({{paths::TOOL.string()}, scratch.path(),
                                 {{"PCSCLITE_CSOCK_NAME", nothingListening.string()}}});

    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_THAT(run.err, HasSubstr("zizu_rav::ScardServiceNotRunningError"));
    EXPECT_THAT(run.err, HasSubstr("SCardEstablishContext"));
    EXPECT_EQ(run.out, "");
    // The scratch directory stays empty: the tool creates neither a download nor the socket path.
    EXPECT_THAT(testfiles::directoryEntries(scratch.path()), IsEmpty());
}

} // namespace
} // namespace e2e

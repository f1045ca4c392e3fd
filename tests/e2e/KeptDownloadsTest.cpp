// No download is ever lost: runs into the same folder, into a chosen file
// and into a chosen directory keep every earlier download, and a failed run
// leaves every file exactly as it was.

#include "DaemonTest.h"
#include "DownloadChecks.h"
#include "Files.h"
#include "ScratchDirectory.h"
#include "SimulatedDriverCard.h"
#include "ddd/DownloadFile.h"

#include <gmock/gmock.h>

#include <map>
#include <ostream>

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

constexpr std::uint16_t IDENTIFICATION = 0x0520;
// Offset into the identification record's value at which surnameIn starts reading.
constexpr std::size_t SURNAME_OFFSET = 66;

// The first bytes of the holder's surname in the download's identification record.
std::string surnameIn(const std::vector<std::uint8_t>& file, std::size_t length)
{
    // The first identification record with the DATA appendix is used. An empty string comes back
    // when there is none, so the caller's comparison fails with a readable value.
    for (const auto& record : ddd::parseDownloadFile(file))
        if (record.fid == IDENTIFICATION && record.appendix == ddd::Appendix::DATA)
            return std::string(record.value.begin() + SURNAME_OFFSET,
                               record.value.begin() + static_cast<std::ptrdiff_t>(SURNAME_OFFSET + length));
    return "";
}

// The card of each run carries its own surname, so every file tells which run wrote it.
std::string controlForRun(char run, const std::string& extraLine = "# nothing more")
{
    // The run character becomes the last hex digit: '2' gives "52554e32", and its final byte 0x32
    // is the character '2'. This works only for the digits '0' to '9'. extraLine is a placeholder
    // unless a test passes a real control line.
    return controlText({std::string("surname = 1 52554e3") + run, extraLine}); // "RUN1", "RUN2", ...
}

// This builds the same holder that controlForRun puts on the card (code page 1, bytes R U N and
// the run character), so expectCompleteDownloadOf compares against the card that was actually
// used.
simcard::SimulatedDriverCard cardOfRun(char run)
{
    simcard::Options options;
    options.surname = simcard::HolderName{1, {'R', 'U', 'N', static_cast<std::uint8_t>(run)}};
    return simcard::SimulatedDriverCard(options);
}

// The name in "Earlier download kept as ./NAME" just before the closing lines of a run.
std::string keptName(const std::string& err)
{
    // The name is whatever lies between the first "Earlier download kept as ./" and the fixed
    // closing lines. For example, with err ending in "./data-X.ddd" followed by the closing lines,
    // the length is err.size() minus the closing lines, minus start, minus the prefix, which
    // leaves just "data-X.ddd". If either marker is missing, "" is returned and the name checks
    // fail.
    const std::string before = "\nEarlier download kept as ./";
    const std::string after = "\nSuccess\n" + expected::verifiedLine() + expected::depotLine() + "Download OK\n";
    const auto start = err.find(before);
    if (start == std::string::npos || !err.ends_with(after))
        return "";
    return err.substr(start + before.size(), err.size() - after.size() - start - before.size());
}

using KeptDownloadsTest = DaemonTest;

// Before each run, control 0 is swapped so that each run's card carries its own surname. Each
// later run keeps the previous data.ddd under a timestamped name and reports it, so the name
// reported by run 2 holds run 1's download, and so on. That is why written[i] must belong to run
// '1' + i.
TEST_F(KeptDownloadsTest, threeRunsInOneFolderKeepThreeDownloads)
{
    const testfiles::ScratchDirectory workingDirectory("e2e-three-runs");
    const PrivateDaemon daemon({controlForRun('1')});
    std::vector<ProcessResult> runs;
    for (const char run : {'1', '2', '3'}) {
        daemon.setControl(0, controlForRun(run));
        runs.push_back(runTool(daemon, workingDirectory.path()));
        ASSERT_EQ(runs.back().exitStatus, 0) << runs.back().err;
    }

    const auto entries = testfiles::directoryEntries(workingDirectory.path());
    EXPECT_EQ(entries.size(), 3u);
    EXPECT_THAT(runs[0].err, Not(HasSubstr("Earlier download")));
    const std::vector<std::string> written{keptName(runs[1].err), keptName(runs[2].err), "data.ddd"};
    EXPECT_THAT(written[0], MatchesRegex("data-[0-9]{8}-[0-9]{6}\\.ddd"));
    // The second kept name may carry _2, because both renames can fall within the same second and
    // share a timestamp.
    EXPECT_THAT(written[1], MatchesRegex("data-[0-9]{8}-[0-9]{6}(_2)?\\.ddd"));
    for (std::size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(written[i]);
        const auto file = testfiles::readBytes(workingDirectory.path() / written[i]);
        const char run = static_cast<char>('1' + i);
        EXPECT_EQ(surnameIn(file, 4), std::string("RUN") + run);
        expectCompleteDownloadOf(file, cardOfRun(run));
    }
}

struct OutputCase {
    const char* name;
    // patterns is indexed in directoryEntries order, so each regex must match the file that sorts
    // at its position.
    std::vector<std::string> arguments; // the output path relative to the working directory
    std::string outputDirectory;
    std::vector<std::string> patterns;  // the two files expected there, in name order
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const OutputCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class OutputTwiceTest : public DaemonTest, public ::testing::WithParamInterface<OutputCase> {};

// Two identical runs against one card must leave exactly two complete downloads in fleet and
// nothing new beside it. In the file case, the kept "card-…" sorts before "card.ddd" because '-'
// (0x2D) is less than '.' (0x2E). In the directory case, the plain name sorts before "_2" because
// '.' is less than '_' (0x5F).
TEST_P(OutputTwiceTest, writesTwoFilesForTheSameCard)
{
    const testfiles::ScratchDirectory workingDirectory("e2e-output");
    std::filesystem::create_directory(workingDirectory.path() / "fleet");
    const PrivateDaemon daemon({controlText({"card = inserted"})});
    const simcard::SimulatedDriverCard card;

    const auto first = runTool(daemon, workingDirectory.path(), GetParam().arguments);
    const auto second = runTool(daemon, workingDirectory.path(), GetParam().arguments);

    ASSERT_EQ(first.exitStatus, 0) << first.err;
    ASSERT_EQ(second.exitStatus, 0) << second.err;
    const auto output = workingDirectory.path() / GetParam().outputDirectory;
    const auto entries = testfiles::directoryEntries(output);
    ASSERT_EQ(entries.size(), 2u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_THAT(entries[i], MatchesRegex(GetParam().patterns[i]));
        expectCompleteDownloadOf(testfiles::readBytes(output / entries[i]), card);
    }
    EXPECT_THAT(testfiles::directoryEntries(workingDirectory.path()), ElementsAre("fleet"));
    EXPECT_THAT(first.err, HasSubstr("\nDownload written to fleet/"));
    EXPECT_THAT(second.err, HasSubstr("\nDownload written to fleet/"));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, OutputTwiceTest,
    ::testing::Values(
        OutputCase{"file", {"--output", "fleet/card.ddd"}, "fleet", {"card-[0-9]{8}-[0-9]{6}\\.ddd", "card\\.ddd"}},
        OutputCase{"directory",
                   {"-o", "fleet"},
                   "fleet",
                   {"C_[0-9]{8}_[0-9]{4}_E_MUSTERMANN_D[A-Z0-9]+\\.ddd",
                    "C_[0-9]{8}_[0-9]{4}_E_MUSTERMANN_D[A-Z0-9]+_2\\.ddd"}}),
    [](const auto& info) { return std::string(info.param.name); });

using FailedRunAfterSuccessTest = DaemonTest;

// Two good runs leave two files, data.ddd and one kept file, whose bytes are snapshotted by name.
// The failing third run must neither add, remove, rename nor alter any of them, which the map
// comparison checks all at once.
TEST_F(FailedRunAfterSuccessTest, leavesBothFilesByteIdentical)
{
    const testfiles::ScratchDirectory workingDirectory("e2e-failed-after-success");
    const PrivateDaemon daemon({controlForRun('1')});
    ASSERT_EQ(runTool(daemon, workingDirectory.path()).exitStatus, 0);
    daemon.setControl(0, controlForRun('2'));
    ASSERT_EQ(runTool(daemon, workingDirectory.path()).exitStatus, 0);
    std::map<std::string, std::vector<std::uint8_t>> before;
    for (const auto& entry : testfiles::directoryEntries(workingDirectory.path()))
        before[entry] = testfiles::readBytes(workingDirectory.path() / entry);
    ASSERT_EQ(before.size(), 2u);

    // The extra line replaces the placeholder. Run 3's card still carries its own surname, so any
    // file it wrote could be told apart.
    daemon.setControl(0, controlForRun('3', "force-answer = 802a9000 6a88"));
    const auto failed = runTool(daemon, workingDirectory.path());

    EXPECT_EQ(failed.exitStatus, 2);
    EXPECT_THAT(failed.err, Not(HasSubstr("Download OK")));
    std::map<std::string, std::vector<std::uint8_t>> after;
    for (const auto& entry : testfiles::directoryEntries(workingDirectory.path()))
        after[entry] = testfiles::readBytes(workingDirectory.path() / entry);
    EXPECT_TRUE(after == before) << "the files changed";
}

} // namespace
} // namespace e2e

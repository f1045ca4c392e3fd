// --verify checks download files on disk, no reader involved: one line per file, exit 0 when all verify, 3 when
// any does not, 2 when a file is no card download (3 wins). Also the roots directory that holds a stray file.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <numeric>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "CardDownload.h"
#include "CardIdentity.h"
#include "ExpectedFiles.h"
#include "Files.h"
#include "ScratchDirectory.h"
#include "ToolRun.h"
#include "cli/downloadTool.h"
#include "support/CardInReader.h"
#include "support/ConsoleCapture.h"

namespace {

using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;
using testfiles::ScratchDirectory;
using Bytes = std::vector<std::uint8_t>;
using Records = std::vector<carddownload::Record>;
namespace fs = std::filesystem;

// Appendix bytes of a record. Each generation's data records take one value and their signatures
// the next one up, so 0x00 and 0x01 are G1 and 0x02 and 0x03 are G2.
constexpr std::uint8_t G1_DATA = 0x00;
constexpr std::uint8_t G1_SIGNATURE = 0x01;
constexpr std::uint8_t G2_DATA = 0x02;
constexpr std::uint8_t G2_SIGNATURE = 0x03;
// Bytes in front of each record's value in a download file; sizeOfRecords adds it once per record
// to find where a record starts.
constexpr std::size_t RECORD_HEADER_SIZE = 5;

// What one --verify run left behind: the exit status and all it wrote to standard output and
// standard error.
struct VerifyOutcome {
    int status;
    std::string out;
    std::string err;
};

// Runs the tool in-process with --verify on the given files, and --no-system-roots leaves only the
// given roots directory to vouch. The capture is set up before the run and read before it goes out
// of scope, so the outcome holds that run's output and no other.
VerifyOutcome verify(const std::vector<fs::path>& files, const fs::path& roots = TOOL_TEST_ROOTS_DIR)
{
    std::vector<std::string> arguments{"--roots", roots.string(), "--no-system-roots", "--verify"};
    for (const auto& file : files)
        arguments.push_back(file.string());
    const testsupport::ConsoleCapture console;
    const int status = runDownloadTool(arguments);
    return {status, console.outText(), console.errText()};
}

// Splits on '\n'. A trailing newline adds no empty line and empty text gives no lines, so
// ElementsAre counts only the lines written.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Options for a simulated card with the given profile and curve; every other option keeps its
// default.
simcard::Options card(simcard::Profile profile, simcard::Curve curve = simcard::Curve::NIST_P256)
{
    simcard::Options options;
    options.profile = profile;
    options.curve = curve;
    return options;
}

// Downloads every record from a simulated card built from the options, with no reader and no tool
// run.
Records downloadOf(const simcard::Options& options)
{
    simcard::SimulatedDriverCard simulated(options);
    return carddownload::downloadRecords(simulated);
}

// Writes the bytes and hands back the path, so a case can build and name its file in one
// expression.
fs::path written(const fs::path& path, const Bytes& bytes)
{
    testfiles::writeBytes(path, bytes);
    return path;
}

// The path is returned even when mkfifo fails; the failure is then reported through the EXPECT.
fs::path fifo(const fs::path& path)
{
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
}

// Holes cost no disk and no memory; only reading it whole would.
fs::path sparse(const fs::path& path, std::uintmax_t size)
{
    testfiles::writeBytes(path, {});
    // resize_file extends the empty file with a hole, so the file reports the requested size while
    // nothing is written.
    fs::resize_file(path, size);
    return path;
}

// Finds the record by fid and appendix and flips the lowest bit of its middle byte, e.g. byte 64
// of a 128-byte value. When the record is missing, ASSERT_NE returns from this helper only, not
// from the calling test.
void flipOneByteOf(Records& records, std::uint16_t fid, std::uint8_t appendix)
{
    const auto record = std::find_if(records.begin(), records.end(),
                                     [&](const auto& r) { return r.fid == fid && r.appendix == appendix; });
    ASSERT_NE(record, records.end());
    record->value[record->value.size() / 2] ^= 0x01;
}

std::string applicationOf(std::uint8_t appendix)
{
    // Appendices 0x00 and 0x01 name G1 and any other appendix is taken as G2, matching the prefix
    // the tool prints before a failing record's fid.
    return appendix == G1_DATA || appendix == G1_SIGNATURE ? "G1" : "G2";
}

// One record to damage: a name for the test, and the fid and appendix that find it.
struct FlipCase {
    std::string name;
    std::uint16_t fid;
    std::uint8_t appendix;
};

// Lets googletest print a case by its name in test names and failure messages rather than as raw
// bytes.
void PrintTo(const FlipCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// The second generation's days are not the first's here: the facts must be the newest application's.
TEST(DepotFactsTest, areThoseTheFileHoldsAndNeverAPreviousDownload)
{
    const ScratchDirectory scratch("verify-depot-facts");
    auto options = card(simcard::Profile::G2_V1);
    // Flooring system_clock to days gives the start of the current UTC day.
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    // Expiry is the last second of the day 20 days from today (days since 1970 times 86400, plus
    // 86399), so the tool reports "in 20 days" at any time of the run.
    options.expiryDate = static_cast<std::uint32_t>((today + std::chrono::days{20}).time_since_epoch().count()
                                                    * 86400 + 86399);
    Records records = downloadOf(options);
    options.activityDays = simcard::ActivityDays{1'760'054'400, 3}; // 2025-10-10 to 2025-10-12
    // A second download of the same card with only the activity days changed. The loop below
    // relies on both downloads listing their records in the same order.
    const Records laterDays = downloadOf(options);
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Only the G2 copy of 0x0504 (appendix 0x02) and the record after it, its signature, take
        // the later download's bytes. The G1 copy keeps the earlier days, so the expected 'covers'
        // range can only come from G2.
        if (records[i].fid == 0x0504 && records[i].appendix == 0x02) {
            records[i].value = laterDays[i].value;
            records[i + 1].value = laterDays[i + 1].value; // its signature
        }
    }
    const auto file = written(scratch.path() / "facts.ddd", carddownload::fileOf(records));

    const auto outcome = verify({file});

    EXPECT_EQ(outcome.status, 0) << outcome.err; // the card's key signed both
    // The regex allows any file path and an optional trailing note. The G2 root file name changes
    // with the curve, hence its looser pattern.
    ASSERT_THAT(linesOf(outcome.out),
                ElementsAre(testing::MatchesRegex(
                    ".*; card expires [0-9]{4}-[0-9]{2}-[0-9]{2}, in 20 days; covers 2025-10-10 to 2025-10-12; "
                    "verified under G1 root file g1-test-root\\.bin, SHA-256 [0-9a-f]{8}, G2 root file "
                    "g2-[a-z0-9-]+-root\\.bin, SHA-256 [0-9a-f]{8}(; note: .*)?")));
    // The facts line must describe this file alone, not compare it with earlier downloads.
    EXPECT_THAT(outcome.out, testing::Not(HasSubstr("previous download")));
    EXPECT_THAT(outcome.out, testing::Not(HasSubstr("never downloaded")));
}

TEST(DepotFactsTest, nameTheRootsThatVouchForTheFileInWords)
{
    const ScratchDirectory scratch("verify-depot-roots");
    // A first-generation card is verified under the G1 root alone; its fixed expiry and activity
    // days appear in the expected line.
    const auto file = written(scratch.path() / "g1.ddd", carddownload::fileOf(downloadOf(card(simcard::Profile::G1))));

    const auto outcome = verify({file});

    EXPECT_EQ(outcome.status, 0) << outcome.err;
    ASSERT_THAT(linesOf(outcome.out), ElementsAre(testing::MatchesRegex(
                                          ".*; card expired 2026-05-31, [0-9]+ days ago; covers 2024-03-09 to "
                                          "2024-03-15; verified under G1 root file g1-test-root\\.bin, SHA-256 "
                                          "[0-9a-f]{8}(; note: .*)?")));
}

class FlippedRecordTest : public testing::TestWithParam<FlipCase> {};

TEST_P(FlippedRecordTest, failsNamingTheRecord)
{
    const auto& flip = GetParam();
    const ScratchDirectory scratch("verify-flipped");
    // A G2_V2 download carries both applications, so each case can damage either a G1 record or a
    // G2 record.
    Records records = downloadOf(card(simcard::Profile::G2_V2));
    flipOneByteOf(records, flip.fid, flip.appendix);
    const auto file = written(scratch.path() / "flipped.ddd", carddownload::fileOf(records));

    const auto outcome = verify({file});

    // Status 3 means not verified. The file's single line must open with the damaged record's
    // application and fid.
    EXPECT_EQ(outcome.status, 3) << outcome.out << outcome.err;
    EXPECT_THAT(linesOf(outcome.out),
                ElementsAre(StartsWith(file.string() + ": failed: " + applicationOf(flip.appendix) + " 0x"
                                       + expected::fidText(flip.fid) + ": ")));
    // A bad record is a verdict written to stdout, not an error, so stderr stays empty.
    EXPECT_EQ(outcome.err, "");
}

// Covers certificates, signed files and signatures in both generations; the lambda names each
// instantiated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Records, FlippedRecordTest,
    testing::Values(FlipCase{"G1Certificate", 0xC108, G1_DATA}, FlipCase{"G1SignedFile", 0x0520, G1_DATA},
                    FlipCase{"G1Signature", 0x0504, G1_SIGNATURE}, FlipCase{"G2Certificate", 0xC101, G2_DATA},
                    FlipCase{"G2SignedFile", 0x0506, G2_DATA}, FlipCase{"G2Signature", 0x0529, G2_SIGNATURE}),
    [](const auto& info) { return info.param.name; });

struct UnreadableCase {
    std::string name;
    // Writes the file into the directory from a complete download; returns its path and the expected message.
    std::function<std::pair<fs::path, std::string>(const fs::path&, const Records&)> make;
};

void PrintTo(const UnreadableCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// Offset of record number `count` in the file, found by summing header plus value size over the
// records before it. With values of 10 and 20 bytes, the third record starts at 5+10+5+20 = 40.
// count must not exceed records.size().
std::size_t sizeOfRecords(const Records& records, std::size_t count)
{
    return std::accumulate(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(count), std::size_t{0},
                           [](std::size_t sum, const auto& record) { return sum + RECORD_HEADER_SIZE + record.value.size(); });
}

class UnreadableFileTest : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableFileTest, givesTwoNamingTheFileAndWhereReadingStopped)
{
    const ScratchDirectory scratch("verify-unreadable");
    // Every case gets a complete G1 download, but only Truncated uses it.
    const auto [file, message] = GetParam().make(scratch.path(), downloadOf(card(simcard::Profile::G1)));

    const auto outcome = verify({file});

    // Status 2 and an empty stdout; the single stderr line is the path, ': ' and the case's
    // message.
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_THAT(linesOf(outcome.err), ElementsAre(file.string() + ": " + message));
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableFileTest,
    testing::Values(
        UnreadableCase{"Truncated",
                       [](const fs::path& directory, const Records& records) {
                           // Dropping the last byte leaves the last record's header whole but its
                           // value one byte short. The error therefore sits at that record's
                           // offset and reports the value size minus one bytes left.
                           Bytes bytes = carddownload::fileOf(records);
                           bytes.resize(bytes.size() - 1);
                           return std::pair{written(directory / "truncated.ddd", bytes),
                                            "not a card download: offset "
                                                + std::to_string(sizeOfRecords(records, records.size() - 1))
                                                + ": record of " + std::to_string(records.back().value.size())
                                                + " bytes runs past the end of the file ("
                                                + std::to_string(records.back().value.size() - 1) + " left)"};
                       }},
        UnreadableCase{"Empty",
                       [](const fs::path& directory, const Records&) {
                           // A zero-byte file fails at offset 0, before any header can be read.
                           return std::pair{written(directory / "empty.ddd", {}),
                                            std::string("not a card download: offset 0: empty file")};
                       }},
        UnreadableCase{"NotADownload",
                       [](const fs::path& directory, const Records&) {
                           // A readable text file: its first three bytes, taken as a header's fid
                           // and appendix, are shown in hex as the unknown tag.
                           const std::string text = "#!/bin/sh\n";
                           return std::pair{written(directory / "script.ddd", Bytes(text.begin(), text.end())),
                                            std::string("not a card download: offset 0: unknown tag 23212f")};
                       }},
        UnreadableCase{"Missing",
                       [](const fs::path& directory, const Records&) {
                           // Nothing is written at this path, so opening it fails and the system's
                           // error text follows 'cannot read'.
                           return std::pair{directory / "missing.ddd",
                                            std::string("cannot read: No such file or directory")};
                       }},
        UnreadableCase{"Directory",
                       [](const fs::path& directory, const Records&) {
                           // A directory given as a file is turned down by its type.
                           fs::create_directory(directory / "adir");
                           return std::pair{directory / "adir", std::string("is a directory")};
                       }},
        UnreadableCase{"FifoWithoutWriter",
                       [](const fs::path& directory, const Records&) {
                           // No process writes to the pipe, so opening it to read would wait; the
                           // tool must turn it down by its type.
                           return std::pair{fifo(directory / "pipe.ddd"), std::string("is a FIFO, not a file")};
                       }},
        UnreadableCase{"Device",
                       [](const fs::path&, const Records&) {
                           // A character device that never reaches end of file, turned down by its
                           // type like the FIFO.
                           return std::pair{fs::path("/dev/zero"), std::string("is a device, not a file")};
                       }},
        UnreadableCase{"OneByteOverTheBound",
                       [](const fs::path& directory, const Records&) {
                           // 4 * 1024 * 1024 + 1 = 4194305 bytes, one over the 4194304 in the
                           // message. Because the file is sparse, the test writes none of those
                           // bytes.
                           return std::pair{sparse(directory / "huge.ddd", 4 * 1024 * 1024 + 1),
                                            std::string("is larger than any card download can be (more than "
                                                        "4194304 bytes)")};
                       }}),
    [](const auto& info) { return info.param.name; });

// Verifies one card of NIST P-256 and warns of the brainpool card's root: the directory holds the first-generation
// test root and NIST P-256's second-generation one.
class SeveralFilesTest : public testing::Test {
protected:
    // Member initialisers run first, in declaration order, so scratch exists before the paths
    // under it are built and before this body writes the files.
    SeveralFilesTest()
    {
        fs::create_directory(roots);
        // Only these two roots are copied into the test's roots directory, so a brainpool card's
        // G2 chain finds no root.
        for (const char* name : {"g1-test-root.bin", "g2-nist-p256-root.bin"})
            fs::copy_file(fs::path(TOOL_TEST_ROOTS_DIR) / name, roots / name);
        // verified: the unaltered download of a G2_V2 card on the default NIST P-256 curve.
        Records records = downloadOf(card(simcard::Profile::G2_V2));
        testfiles::writeBytes(verified, carddownload::fileOf(records));
        // failing: the same records with G1 0x0520 damaged, written after the good file.
        flipOneByteOf(records, 0x0520, G1_DATA);
        testfiles::writeBytes(failing, carddownload::fileOf(records));
        // A single byte is shorter than one record header; it is the unreadable file in these
        // tests.
        testfiles::writeBytes(unreadable, {0x00});
        // otherRoot: a brainpool P-256 card whose signatures hold, but whose chain ends at a root
        // not copied into the directory.
        testfiles::writeBytes(otherRoot,
                              carddownload::fileOf(downloadOf(card(simcard::Profile::G2_V1, simcard::Curve::BRAINPOOL_P256))));
    }

    // Declared first, because every path below is built from it.
    const ScratchDirectory scratch{"verify-several"};
    const fs::path roots = scratch.path() / "roots";
    const fs::path verified = scratch.path() / "verified.ddd";
    const fs::path failing = scratch.path() / "failing.ddd";
    const fs::path unreadable = scratch.path() / "unreadable.ddd";
    const fs::path otherRoot = scratch.path() / "other-root.ddd";
};

TEST_F(SeveralFilesTest, notVerifiedWinsOverUnreadableInEitherOrder)
{
    // A not-verified file makes the status 3 wherever it stands among unreadable and good files;
    // only unreadable plus good gives 2.
    EXPECT_EQ(verify({unreadable, failing, verified}, roots).status, 3);
    EXPECT_EQ(verify({failing, unreadable}, roots).status, 3);
    EXPECT_EQ(verify({verified, unreadable}, roots).status, 2);
}

// A file that cannot be read as a download never keeps the files after it from being checked.
TEST_F(SeveralFilesTest, judgesEachFileAloneAndNotVerifiedWinsInEveryOrder)
{
    // Two verdicts and three rejected entries: a directory, a FIFO with no writer, and a sparse
    // file over the size bound.
    fs::create_directory(scratch.path() / "adir");
    std::vector<fs::path> files{verified, scratch.path() / "adir", fifo(scratch.path() / "pipe"), failing,
                                sparse(scratch.path() / "huge.ddd", 4 * 1024 * 1024 + 1)};
    // next_permutation walks from the lexicographically smallest order to the largest. Sorting
    // first therefore makes the loop visit all 120 orders of the five paths.
    std::sort(files.begin(), files.end());
    do {
        // In every order, the good and the failing file each get a stdout line and each rejected
        // entry gets one stderr line.
        const auto outcome = verify(files, roots);

        EXPECT_EQ(outcome.status, 3) << outcome.err;
        EXPECT_THAT(linesOf(outcome.out), testing::UnorderedElementsAre(StartsWith(verified.string() + ": verified: "),
                                                                        StartsWith(failing.string() + ": failed: ")));
        EXPECT_THAT(linesOf(outcome.err),
                    testing::UnorderedElementsAre(scratch.path().string() + "/adir: is a directory",
                                                  scratch.path().string() + "/pipe: is a FIFO, not a file",
                                                  StartsWith(scratch.path().string() + "/huge.ddd: is larger than")));
    } while (std::next_permutation(files.begin(), files.end()));
}

TEST_F(SeveralFilesTest, givesZeroWhenEveryFileVerifies)
{
    // The same file named twice is checked and reported twice, not merged.
    const auto outcome = verify({verified, verified}, roots);

    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_THAT(linesOf(outcome.out), ElementsAre(StartsWith(verified.string() + ": verified: "),
                                                  StartsWith(verified.string() + ": verified: ")));
}

// Its signatures hold only under keys that no installed root vouches for.
TEST_F(SeveralFilesTest, givesThreeForAChainThatEndsAtARootNotInstalledAndSaysWhatToDo)
{
    // The chain stops at G2 0xc108 because no installed root matches it. That counts as status 3
    // like a failed signature, with the advice on stdout and nothing on stderr.
    const auto outcome = verify({verified, otherRoot}, roots);

    EXPECT_EQ(outcome.status, 3) << outcome.out << outcome.err;
    EXPECT_THAT(linesOf(outcome.out),
                ElementsAre(StartsWith(verified.string() + ": verified: "),
                            AllOf(StartsWith(otherRoot.string() + ": not verified: G2 0xc108: root "),
                                  HasSubstr(" not installed: G2 not verified; either a new European root, to install "
                                            "with --roots DIR or in /etc/driver-card-download/roots/, or a damaged CA "
                                            "certificate; card "))));
    EXPECT_EQ(outcome.err, "");
}

TEST_F(SeveralFilesTest, showsTheWarningBesideTheFailures)
{
    // A brainpool card whose G1 0x0504 signature no longer matches. One line must carry the
    // failure and, after it, the warning about the G2 root that is not installed.
    Records records = downloadOf(card(simcard::Profile::G2_V1, simcard::Curve::BRAINPOOL_P256));
    flipOneByteOf(records, 0x0504, G1_SIGNATURE);
    const auto file = written(scratch.path() / "failing-other-root.ddd", carddownload::fileOf(records));

    const auto outcome = verify({file}, roots);

    EXPECT_EQ(outcome.status, 3);
    EXPECT_THAT(linesOf(outcome.out),
                ElementsAre(AllOf(StartsWith(file.string() + ": failed: G1 0x0504: signature does not verify; warning: "
                                                             "G2 0xc108: root "),
                                  HasSubstr(" G2 not verified; "))));
}

// Formats seconds since 1970 as a UTC calendar date; 16 chars leave room for the ten characters of
// %Y-%m-%d and the terminator.
std::string dateOf(std::uint32_t secondsSince1970)
{
    const std::time_t seconds = secondsSince1970;
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return text;
}

struct IdentityCase {
    std::string name;
    simcard::Options card;
    std::string generation;
};

void PrintTo(const IdentityCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// Used by the G2 version 2 case, whose expected text is taken from the download's own Driver line,
// so verify must render these bytes the way the download did.
simcard::Options withGreekSurname(simcard::Options options)
{
    options.surname = simcard::HolderName{7, {0xD0, 0xC1, 0xD0, 0xC1, 0xC4, 0xCF, 0xD0, 0xCF, 0xD5, 0xCB, 0xCF, 0xD3}};
    return options;
}

class IdentityTest : public testing::TestWithParam<IdentityCase> {};

// The tool's own download of the card, checked afterwards.
TEST_P(IdentityTest, namesTheCardAsTheDriverLineDoes)
{
    // verify below gets the bare name data.ddd, so it reads the file the download run wrote into
    // the working directory.
    const ScratchDirectory scratch("verify-identity", ScratchDirectory::Working::INSIDE);
    testsupport::CardInReader reader(GetParam().card);
    const auto download = testsupport::runTool();
    ASSERT_EQ(download.status, 0) << download.err;
    // The download's first stderr line is its Driver line; everything after "Driver: " must
    // reappear word for word in the verify line.
    const auto driverLine = linesOf(download.err).front();
    ASSERT_THAT(driverLine, StartsWith("Driver: "));

    const auto outcome = verify({"data.ddd"});

    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(linesOf(outcome.out),
                ElementsAre(AllOf(StartsWith("data.ddd: verified: "),
                                  HasSubstr("; card " + std::string(simcard::identity::CARD_NUMBER) + ", "
                                            + driverLine.substr(std::string("Driver: ").size()) + ", expires "
                                            + dateOf(simcard::identity::CARD_EXPIRY_DATE) + ", "
                                            + GetParam().generation + "; certificates: G1 0xc108 valid until "))));
}

INSTANTIATE_TEST_SUITE_P(
    Generations, IdentityTest,
    testing::Values(IdentityCase{"G1", card(simcard::Profile::G1), "G1"},
                    IdentityCase{"G2Version1", card(simcard::Profile::G2_V1), "G2 version 1"},
                    IdentityCase{"G2Version2WithGreekSurname", withGreekSurname(card(simcard::Profile::G2_V2)),
                                 "G2 version 2"}),
    [](const auto& info) { return info.param.name; });

// A file is anybody's: what it holds must not reach the terminal as escapes.
TEST(VerifyTextTest, showsTheFilesCardNumberAndNamesWithControlCharactersReplaced)
{
    const ScratchDirectory scratch("verify-escapes");
    simcard::Options options = card(simcard::Profile::G1);
    // The card number holds the printable "X[2J" at the spot where the file will hold a control
    // byte; the surname holds control bytes 0x1B and 0x07 directly.
    options.cardNumber = "D0000X[2J0000001";
    options.surname = simcard::HolderName{1, {'E', 'V', 'I', 'L', 0x1B, ']', '0', ';', 'x', 0x07}};
    Bytes bytes = carddownload::fileOf(downloadOf(options));
    // The card takes printable card numbers only; a file holds whatever was put in it.
    const std::string marker = "X[2J";
    // Once *at becomes 0x1B the pattern no longer matches at `at`, so searching again from `at`
    // moves on and each occurrence is changed once.
    for (auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end()); at != bytes.end();
         at = std::search(at, bytes.end(), marker.begin(), marker.end()))
        *at = 0x1B;
    const auto file = written(scratch.path() / "escapes.ddd", bytes);

    const auto outcome = verify({file});

    // Each control byte shows up as '?', and no escape or bell byte reaches stdout.
    EXPECT_THAT(outcome.out, HasSubstr("; card D0000?[2J0000001, EVIL?]0;x?, "));
    EXPECT_EQ(outcome.out.find('\x1B'), std::string::npos);
    EXPECT_EQ(outcome.out.find('\x07'), std::string::npos);
}

TEST(RootsDirectoryTest, skipsAStrayFileWithOneLineAndStillVerifiesAndStamps)
{
    const ScratchDirectory scratch("roots-stray-file", ScratchDirectory::Working::INSIDE);
    const auto roots = scratch.path() / "roots";
    fs::create_directory(roots);
    // A file that is no root, placed among the roots.
    const auto stray = written(roots / "README", {'r', 'o', 'o', 't', 's', '\n'});
    const auto options = card(simcard::Profile::G2_V2);
    testsupport::CardInReader reader(options);
    // The content of 0x050E before the run, so the test can show the tool wrote to it.
    const auto stampBefore = reader.card().fileContent(0x050E);

    const auto outcome = testsupport::runTool({"--roots", roots.string()});

    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const auto lines = linesOf(outcome.err);
    // Exactly one Roots line, and it is the one naming the skipped stray file; the stray costs a
    // line, not the run.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("Roots: "); }), 1);
    EXPECT_THAT(lines, Contains(StartsWith("Roots: skipped " + stray.string() + ": ")));
    // The rest of the run goes as usual: the verified line, the depot line and Download OK close
    // stderr.
    EXPECT_THAT(outcome.err, EndsWith("\nSuccess\n" + expected::verifiedLine(options) + expected::depotLine() + "Download OK\n"));
    EXPECT_NE(reader.card().fileContent(0x050E), stampBefore);
    // The run sends exactly two update-binary commands to the card.
    EXPECT_EQ(outcome.updateBinaryCommands, 2u);
}

} // namespace

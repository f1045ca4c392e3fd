// Second-generation cards that answer otherwise than a complete card: a wrong
// signature length and a refused application end the run before the file is
// replaced or the card stamped; an optional file the card lacks is left out.

#include "DaemonTest.h"
#include "ExpectedDownload.h"
#include "Files.h"
#include "Paths.h"
#include "ScratchDirectory.h"
#include "SimulatedDriverCard.h"
#include "ddd/DownloadFile.h"
#include "ddd/Gen2TrustAnchor.h"
#include "ddd/RootKey.h"
#include "ddd/Verification.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <ostream>
#include <string>

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Both the run and the later stamp reads use this profile line, so the card whose stamps are read
// is the same card the run talked to.
const std::string VERSION_2_CARD = "profile = g2v2";

// forcedAnswer is the value of a control-file force-answer line: a command prefix, a space, then
// the reply the reader gives instead of the card's. message is a piece of text that standard error
// must contain.
struct RefusalCase {
    const char* name;
    std::string forcedAnswer;
    std::string message;
};

void PrintTo(const RefusalCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class G2RefusalTest : public DaemonTest, public ::testing::WithParamInterface<RefusalCase> {};

// The earlier download is in place before the run. The forced answer must end the run with status
// 2, with data.ddd the only entry and unchanged. Both stamps must then equal those of a fresh
// version 2 card, so any stamp the failed run wrote would show up as a difference.
TEST_P(G2RefusalTest, endsTheRunKeepingTheEarlierDownloadAndStampingNothing)
{
    const testfiles::ScratchDirectory workingDirectory("e2e-g2-refusal");
    testfiles::writeBytes(workingDirectory.path() / "data.ddd", PREVIOUS_DOWNLOAD);
    const PrivateDaemon daemon({controlText({VERSION_2_CARD, "force-answer = " + GetParam().forcedAnswer})});
    const simcard::SimulatedDriverCard freshCard(version2Card());

    const auto run = runTool(daemon, workingDirectory.path());

    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_THAT(run.err, HasSubstr(GetParam().message));
    EXPECT_THAT(run.err, Not(HasSubstr("Download OK")));
    EXPECT_THAT(testfiles::directoryEntries(workingDirectory.path()), ElementsAre("data.ddd"));
    EXPECT_EQ(testfiles::readBytes(workingDirectory.path() / "data.ddd"), PREVIOUS_DOWNLOAD);
    // Control 0 is replaced before the stamps are read, so the forced answer cannot affect those
    // reads.
    daemon.setControl(0, controlText({VERSION_2_CARD})); // the same card, answering as it does
    EXPECT_EQ(daemon.lastDownloadTime(), lastDownloadTimeOf(freshCard));
    EXPECT_EQ(daemon.lastG2DownloadTime(), lastG2DownloadTimeOf(freshCard));
}

// The first reply holds 126 hex digits, which is 63 bytes, before the status; that is one byte
// short of the 64 the message names. The second reply's status bytes reappear in its message as
// SW1 0x6a, SW2 0x88.
INSTANTIATE_TEST_SUITE_P(
    Answers, G2RefusalTest,
    ::testing::Values(
        RefusalCase{"signatureOneByteShort", "002a9e9a40 " + std::string(126, 'a') + "9000",
                    "std::runtime_error: merlocard::esm::downloadESMEntrySigned(): Failed to download entry: "
                    "Signature has unexpected size. Expected 64, got 63"},
        RefusalCase{"secondApplicationRefused", "00a4040c06ff534d524454 6a88",
                    "std::runtime_error: zizu_rav_merlo::fs::selectApplet(): Failed to select Applet: Smartcard "
                    "returned error (SW1: 0x6a, SW2: 0x88)"}),
    [](const auto& info) { return std::string(info.param.name); });

using G2AbsentFileTest = DaemonTest;

// Only the selection of 0x0528 is refused. The run must still succeed, never mention that file,
// and go on to 0x0529.
TEST_F(G2AbsentFileTest, leavesOutAnOptionalFileTheCardLacks)
{
    const testfiles::ScratchDirectory workingDirectory("e2e-g2-absent");
    const PrivateDaemon daemon({controlText({VERSION_2_CARD, "force-answer = 00a4020c020528 6a82"})});

    const auto run = runTool(daemon, workingDirectory.path());

    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_THAT(run.err, Not(HasSubstr("0x0528")));
    EXPECT_THAT(run.err, HasSubstr("Downloading G2 0x0529, length: 32482, signed: 1\n"));
    const auto progress = std::count(run.out.begin(), run.out.end(), '+');
    // Progress is counted as '+' characters on standard output. The missing file costs one mark
    // but two records of the expected layout.
    EXPECT_EQ(static_cast<std::size_t>(progress), expected::progressMarks(version2Card()) - 1);

    const auto records = ddd::parseDownloadFile(testfiles::readBytes(workingDirectory.path() / "data.ddd"));
    EXPECT_TRUE(std::none_of(records.begin(), records.end(), [](const auto& r) { return r.fid == 0x0528; }));
    EXPECT_EQ(records.size(), expectedRecordLayout(version2Card()).size() - 2);
    // The shortened download must still verify completely against the test root key and the
    // nist-p256 G2 trust anchor; both chain errors are printed if it does not.
    ddd::Gen2Trust trust;
    trust.anchors.push_back(ddd::readGen2TrustAnchorFile(paths::G2_KEYS / "nist-p256" / "root-certificate.bin"));
    const auto verification = ddd::verifyDownload(records, ddd::readRootKeyFile(paths::ROOT_PUBLIC_KEY), trust);
    EXPECT_TRUE(verification.allValid()) << verification.chainError << verification.gen2ChainError;
    EXPECT_TRUE(daemon.lastG2DownloadTime().has_value());
}

} // namespace
} // namespace e2e

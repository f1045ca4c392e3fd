// The station end to end: a private pcscd with virtual readers whose cards come and go, the daemon stopped
// and started again, cards pulled out, a signal in the middle of a download. Each case checks the files (every
// download complete and verified by the independent verifier), the stamps on the cards and the lines.

#include "DownloadChecks.h"
#include "Files.h"
#include "Recording.h"
#include "ScratchDirectory.h"
#include "StationE2eSupport.h"

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include <signal.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

constexpr auto PATIENCE = 15s;

class StationTest : public DaemonTest {
protected:
    void SetUp() override
    {
        DaemonTest::SetUp();
        // The downloads directory has to exist before the station starts, and it begins empty, so
        // the tests that count its entries see only the station's files and the ones they put
        // there.
        std::filesystem::create_directory(downloads);
    }

    // Each download in the directory verified against the card of the driver its name gives.
    void expectVerifiedDownloads(const std::vector<std::string>& surnames) const
    {
        // The number of files must equal the number of names given, duplicates included: two ALPHA
        // entries mean two ALPHA files.
        const auto files = testfiles::directoryEntries(downloads);
        ASSERT_THAT(files, SizeIs(surnames.size()));
        for (const auto& file : files) {
            // Finds which expected driver a file belongs to by the "_E_<surname>_" part of its
            // name. With a duplicated surname any match will do, because the count has already
            // been checked above.
            const auto surname = std::find_if(surnames.begin(), surnames.end(), [&](const std::string& name) {
                return file.find("_E_" + name + "_") != std::string::npos;
            });
            ASSERT_NE(surname, surnames.end()) << file;
            // The shape is C_, eight digits, _, four digits, _E_, the surname, _, the card number,
            // then ".ddd". An optional "_<digits>" before ".ddd" admits names that differ only by
            // a numeric suffix.
            EXPECT_THAT(file, MatchesRegex("C_[0-9]{8}_[0-9]{4}_E_" + *surname + "_" + cardNumberOf(*surname)
                                           + "(_[0-9]+)?\\.ddd"));
            // The file name alone is not enough: the bytes must also be a complete download of
            // that driver's simulated card.
            expectCompleteDownloadOf(testfiles::readBytes(downloads / file), simulatedDriver(*surname));
        }
    }

    // The lines of one reader, without the time and the reader's name.
    static std::vector<std::string> eventsOf(const RunningProcess& station, std::size_t reader)
    {
        // A count of 0 and a wait of 0ms take the lines already seen without waiting. The pattern
        // plus ": " keeps only this reader's lines.
        std::vector<std::string> events;
        // Keeps what follows the first ": ", which drops the time and the reader name and leaves
        // an event such as "card inserted".
        for (const auto& line : station.waitForLines(readerPattern(reader) + ": ", 0, 0ms))
            events.push_back(line.substr(line.find(": ") + 2));
        return events;
    }

    // Declared before downloads, so it is built first. Members are initialised in declaration
    // order, and downloads is derived from this path.
    const testfiles::ScratchDirectory work{"e2e-station"};
    const std::filesystem::path downloads = work.path() / "downloads";
};

TEST_F(StationTest, downloadsCardsOfTwoReadersAsTheyComeAndGo)
{
    // Taken before the daemon starts, as the lower bound for the stamps the station later writes
    // onto the cards.
    const auto started = secondsNow();
    // Reader 0 holds ALPHA's card from the start. Reader 1 is set up with BRAVO's card passed
    // false, the same form the test uses further down to take a card out.
    const PrivateDaemon daemon({driverCard("ALPHA"), driverCard("BRAVO", false)});
    const auto station = startStation(daemon, downloads);

    // Read while the station runs: each line arrives when it happens, whole.
    const auto first = station->waitForLines("card downloaded", 1, PATIENCE);
    ASSERT_THAT(first, SizeIs(1)) << station->err();
    // The whole line is checked: the time, reader 0, the driver's names, the card number, G1, the
    // file name with no suffix, 26 records, "verified" and a duration in seconds with three
    // decimals.
    EXPECT_THAT(first.front(), MatchesRegex(LINE_TIME + readerPattern(0) + ": card downloaded: ALPHA, ERIKA MARIA, "
                                            "card " + cardNumberOf("ALPHA") + ", G1, C_[0-9]{8}_[0-9]{4}_E_ALPHA_"
                                            + cardNumberOf("ALPHA") + "\\.ddd, 26 records, verified, [0-9]+\\.[0-9]{3} s"));
    // Reader 0's name, as the station printed it, is kept so it can be checked once the station
    // has stopped.
    const std::string readerZero = readerNameIn(first.front());

    // Control 1 is reader 1: putting BRAVO's card there should bring a download on that reader.
    daemon.setControl(1, driverCard("BRAVO"));
    ASSERT_THAT(station->waitForLines(readerPattern(1) + ": card downloaded: BRAVO", 1, PATIENCE), SizeIs(1));
    // ALPHA is taken out of reader 0 and the test waits for the removal before putting the card
    // back, so the later counts cover a second, separate insertion.
    daemon.setControl(0, driverCard("ALPHA", false));
    ASSERT_THAT(station->waitForLines(readerPattern(0) + ": card removed", 1, PATIENCE), SizeIs(1));
    daemon.setControl(0, driverCard("ALPHA"));
    // The count covers every "card downloaded" line of the run: ALPHA once, BRAVO once, then ALPHA
    // again makes 3.
    ASSERT_THAT(station->waitForLines("card downloaded", 3, PATIENCE), SizeIs(3));

    // A stop on SIGTERM must end with status 0 within 2s and write nothing to stderr.
    station->signal(SIGTERM);
    EXPECT_EQ(station->waitForExit(2s), 0);
    EXPECT_EQ(station->err(), "");
    expectVerifiedDownloads({"ALPHA", "ALPHA", "BRAVO"});
    EXPECT_THAT(eventsOf(*station, 0),
                ElementsAre("reader added", "card inserted", StartsWith("card downloaded: ALPHA"), "card removed",
                            "card inserted", StartsWith("card downloaded: ALPHA")));
    EXPECT_THAT(eventsOf(*station, 1),
                ElementsAre("reader added", "card inserted", StartsWith("card downloaded: BRAVO")));
    // Every line is a time, then a name without a colon, then an event starting with a lower-case
    // letter.
    for (const auto& line : station->lines())
        EXPECT_THAT(line, MatchesRegex(LINE_TIME + "[^:]+: [a-z].*"));
    // For each reader, its first line (the "reader added" one) gives the name the daemon knows.
    // The stamp on that reader's card must lie between the test's start and now.
    for (const std::size_t reader : {0u, 1u}) {
        const auto stamp = daemon.lastDownloadTime(readerNameIn(station->waitForLines(readerPattern(reader), 1, 0ms).front()));
        ASSERT_TRUE(stamp) << "reader " << reader;
        EXPECT_GE(*stamp, started);
        EXPECT_LE(*stamp, secondsNow());
    }
    EXPECT_FALSE(readerZero.empty());
}

TEST_F(StationTest, ridesOutPcscdStoppedAndStartedAgainWithAnotherSetOfReaders)
{
    const PrivateDaemon daemon({driverCard("ALPHA")});
    const auto station = startStation(daemon, downloads);
    ASSERT_THAT(station->waitForLines("card downloaded", 1, PATIENCE), SizeIs(1)) << station->err();

    // The private pcscd is stopped under the running station. The line must name the
    // zizu_rav::Scard error that reported the loss.
    daemon.stopWith(SIGTERM);
    EXPECT_THAT(station->waitForLines("PC/SC service: lost", 1, PATIENCE),
                ElementsAre(MatchesRegex(LINE_TIME + "PC/SC service: lost: zizu_rav::Scard.*")));
    std::this_thread::sleep_for(2500ms);
    // pcscd comes back with reader 0 still holding ALPHA and a new reader 1 holding BRAVO.
    daemon.startAgain({driverCard("ALPHA"), driverCard("BRAVO")});
    // pcscd answers now: the station must be watching within 2 s.
    EXPECT_THAT(station->waitForLines("PC/SC service: back", 1, 2s), SizeIs(1));
    // A card already in a reader when the service comes back is downloaded: nobody can tell whether it was.
    ASSERT_THAT(station->waitForLines("card downloaded", 3, PATIENCE), SizeIs(3));

    // SIGINT stops the station with status 0, just as SIGTERM does.
    station->signal(SIGINT);
    EXPECT_EQ(station->waitForExit(2s), 0);
    // Only one loss over the whole run, so the restart was not seen as a second loss.
    EXPECT_THAT(station->waitForLines("PC/SC service: lost", 0, 0ms), SizeIs(1));
    EXPECT_THAT(station->waitForLines(readerPattern(1) + ": reader added", 0, 0ms), SizeIs(1));
    // Reader 0 is added twice, before the loss and after the return; reader 1 only after the
    // return.
    EXPECT_THAT(station->waitForLines(readerPattern(0) + ": reader added", 0, 0ms), SizeIs(2));
    expectVerifiedDownloads({"ALPHA", "ALPHA", "BRAVO"});
    EXPECT_TRUE(daemon.lastDownloadTime(readerNameIn(station->waitForLines(readerPattern(1), 1, 0ms).front())));
}

TEST_F(StationTest, reportsACardPulledOutMidwayAndDownloadsItWhenItIsBack)
{
    // The virtual card writes every command it receives to this log, which commandsOf reads back
    // after the run.
    const auto apduLog = work.path() / "apdu.log";
    // The card goes away partway through the download. The failure line must name an SCard
    // function, its return code as eight hex digits and a src/ location.
    const PrivateDaemon daemon({driverCard("ALPHA", true, {"remove-at = 60", "apdu-log = " + apduLog.string()})});
    const auto station = startStation(daemon, downloads);

    EXPECT_THAT(station->waitForLines("card failed", 1, PATIENCE),
                ElementsAre(MatchesRegex(LINE_TIME + readerPattern(0) + ": card failed: zizu_rav::Scard[A-Za-z]*Error: "
                                                                        "SCard[A-Za-z]+ returned 0x[0-9a-f]{8} in src/.*")));
    ASSERT_THAT(station->waitForLines("card removed", 1, PATIENCE), SizeIs(1));
    // A download that failed midway leaves no file at all, partial or otherwise.
    EXPECT_THAT(testfiles::directoryEntries(downloads), IsEmpty());
    // An UPDATE_BINARY command would be the write of the stamp, so none may appear for a failed
    // download.
    for (const auto& command : commandsOf(apduLog))
        EXPECT_THAT(command, Not(StartsWith(command::UPDATE_BINARY))) << "the card was stamped";

    // The same driver's card, now without the removal option, must download normally on reader 0.
    daemon.reinsertCard(0, driverCard("ALPHA"));
    ASSERT_THAT(station->waitForLines("card downloaded", 1, PATIENCE), SizeIs(1));
    station->signal(SIGTERM);
    EXPECT_EQ(station->waitForExit(2s), 0);
    expectVerifiedDownloads({"ALPHA"});
    EXPECT_THAT(eventsOf(*station, 0), ElementsAre("reader added", "card inserted", StartsWith("card failed"),
                                                   "card removed", "card inserted", StartsWith("card downloaded")));
}

TEST_F(StationTest, abandonsADownloadCleanlyOnSigtermAndExitsWithZero)
{
    const auto apduLog = work.path() / "apdu.log";
    // A file already in the directory must come through the abandoned download byte for byte.
    testfiles::writeBytes(downloads / "earlier.ddd", PREVIOUS_DOWNLOAD);
    // The same card without the stall, kept ready so the held command can be let go once the
    // signal has been sent.
    const auto control = driverCard("ALPHA", true, {"apdu-log = " + apduLog.string()});
    const PrivateDaemon daemon({driverCard("ALPHA", true, {"stall-at = 80", "apdu-log = " + apduLog.string()})});
    const auto station = startStation(daemon, downloads);
    // The station is signalled only once the card is holding a command, so the signal lands in the
    // middle of a download.
    ASSERT_TRUE(daemon.waitForLog("virtual reader: holding command", PATIENCE)) << station->err();

    const auto signalled = std::chrono::steady_clock::now();
    station->signal(SIGTERM);
    // The card is let go only after the signal, so the 2s bound covers a station that was waiting
    // on the card when it was told to stop.
    daemon.setControl(0, control);
    EXPECT_EQ(station->waitForExit(2s), 0) << station->err();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 2s);

    EXPECT_THAT(testfiles::directoryEntries(downloads), ElementsAre("earlier.ddd"));
    EXPECT_TRUE(testfiles::readBytes(downloads / "earlier.ddd") == PREVIOUS_DOWNLOAD);
    for (const auto& command : commandsOf(apduLog))
        EXPECT_THAT(command, Not(StartsWith(command::UPDATE_BINARY))) << "the card was stamped";
    // The reader's last event is the abandonment; no download or failure line comes after the card
    // was inserted.
    EXPECT_THAT(eventsOf(*station, 0),
                ElementsAre("reader added", "card inserted", StartsWith("download abandoned")));
}

TEST_F(StationTest, keepsADownloadThatDoesNotVerifyAsUnverifiedAndTellsTheExecCommand)
{
    const auto apduLog = work.path() / "apdu.log";
    // The --exec command appends one line per run to this file.
    const auto calls = work.path() / "calls";
    // ALPHA's second G1 signature is spoiled while BRAVO's card is intact, so one run of the
    // station yields one verified download and one that fails verification.
    const PrivateDaemon daemon(
        {driverCard("ALPHA", true, {"spoil-signature = g1 2", "apdu-log = " + apduLog.string()}), driverCard("BRAVO")});
    // In the sh -c script, "probe" becomes $0, so $1 and $2 are the two arguments the station
    // passes, and each call appends them as one line.
    const auto station = startStation(
        daemon, downloads, {"--exec", "sh -c 'printf \"%s %s\\n\" \"$1\" \"$2\" >>" + calls.string() + "' probe"});

    // The failure names the .ddd.unverified file and the G1 file whose signature failed, and says
    // the card was not stamped.
    EXPECT_THAT(station->waitForLines("card failed", 1, PATIENCE),
                ElementsAre(MatchesRegex(LINE_TIME + readerPattern(0) + ": card failed: DownloadUnverified: .*"
                                         "\\.ddd\\.unverified do not hold; the card was not stamped \\(G1 0x.*\\)")));
    // Both readers' commands, the failed one and the verified one, must have run and exited with
    // status 0.
    ASSERT_THAT(station->waitForLines("command exited with status 0", 2, PATIENCE), SizeIs(2)) << station->err();
    station->signal(SIGTERM);
    EXPECT_EQ(station->waitForExit(2s), 0);

    // The ordered match below fixes files[0] as ALPHA's .unverified file and files[1] as BRAVO's
    // .ddd file.
    const auto files = testfiles::directoryEntries(downloads);
    ASSERT_THAT(files, ElementsAre(MatchesRegex("C_.*_E_ALPHA_" + cardNumberOf("ALPHA") + "\\.ddd\\.unverified"),
                                   MatchesRegex("C_.*_E_BRAVO_" + cardNumberOf("BRAVO") + "\\.ddd")));
    expectCompleteDownloadOf(testfiles::readBytes(downloads / files[1]), simulatedDriver("BRAVO"));
    for (const auto& command : commandsOf(apduLog))
        EXPECT_THAT(command, Not(StartsWith(command::UPDATE_BINARY))) << "the unverified card was stamped";
    // The two readers' commands may finish in either order. Each gets the full path and "failed"
    // or "verified" as its arguments.
    EXPECT_THAT(testfiles::linesOf(calls),
                ::testing::UnorderedElementsAre((downloads / files[0]).string() + " failed",
                                                (downloads / files[1]).string() + " verified"));
}

TEST_F(StationTest, leavesACompanyCardAloneAfterItsApplicationIdentification)
{
    const auto apduLog = work.path() / "apdu.log";
    // The card gives a fixed answer to one command. The station must take that answer as a card
    // that is not a driver card.
    const PrivateDaemon daemon({driverCard("ALPHA", true, {"force-answer = 00b000000a 040100060c1e600084709000",
                                                          "apdu-log = " + apduLog.string()})});
    const auto station = startStation(daemon, downloads);
    EXPECT_THAT(station->waitForLines("card left alone", 1, PATIENCE),
                ElementsAre(MatchesRegex(LINE_TIME + readerPattern(0)
                                         + ": card left alone: not a driver card \\(card type 4\\)")))
        << ::testing::PrintToString(station->lines());
    station->signal(SIGTERM);
    EXPECT_EQ(station->waitForExit(2s), 0);
    const auto commands = commandsOf(apduLog);
    ASSERT_THAT(commands, Not(IsEmpty()));
    // The command with the forced answer is the last one the card receives: the station sends
    // nothing more after it.
    EXPECT_EQ(commands.back(), "00b000000a");
    EXPECT_THAT(testfiles::directoryEntries(downloads), IsEmpty());
}

} // namespace
} // namespace e2e

// The station through the PC/SC test double: readers with cards of their own, the notification reader, the
// service going and coming back, signals to stop. Each test runs the station on a thread and reads its lines
// from a file while it runs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Files.h"
#include "PcscDouble.h"
#include "ScratchDirectory.h"
#include "SimulatedDriverCard.h"
#include "station/Station.h"
#include "station/StationLog.h"
#include "ToolRun.h"
#include "support/CardInReader.h"
#include "support/DownloadCheck.h"

namespace {

using namespace std::chrono_literals;
using testing::ContainsRegex;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing::SizeIs;

// How long waitForLines keeps polling before it returns whatever it has found.
constexpr auto PATIENCE = 5s;
// The start of every log line: a UTC timestamp and one space.
const std::string TIME = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z ";
// Compared whole against the commands a card receives. forcedAnswers replaces the card's answer to
// this command.
const simcard::Bytes READ_APPLICATION_IDENTIFICATION{0x00, 0xB0, 0x00, 0x00, 0x0A};
// The first bytes of any write to a card. updates() counts the commands that begin with them.
const simcard::Bytes UPDATE_BINARY{0x00, 0xD6};

// Options that differ from the defaults only in the holder's surname, which is given as the raw
// bytes of the string.
simcard::Options holder(const std::string& surname)
{
    simcard::Options options;
    options.surname = simcard::HolderName{1, simcard::Bytes(surname.begin(), surname.end())};
    return options;
}

// True when command begins with every byte of prefix. A command shorter than prefix never matches.
bool startsWith(const simcard::Bytes& command, const simcard::Bytes& prefix)
{
    return command.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), command.begin());
}

// A simulated card that can be put into and taken out of a reader of the double.
struct Card {
    explicit Card(simcard::Options options = {})
        : simulated(std::move(options)),
          stampBefore(simulated.fileContent(0x050E))
    {
    }

    simcard::SimulatedDriverCard simulated;
    // The content of file 0x050E when the card was built. stamped() compares against it to tell
    // whether the station changed that file.
    const simcard::Bytes stampBefore;
    // Every command the reader passed to this card, in order. It includes commands sent after the
    // card stopped being present.
    std::vector<simcard::Bytes> commands;
    // Runs as each command arrives, under the double's lock.
    std::function<void(const simcard::Bytes&)> onCommand;

    bool stamped() const { return simulated.fileContent(0x050E) != stampBefore; }
    // Counts the commands that start with UPDATE_BINARY, whether or not the card accepted them.
    std::size_t updates() const
    {
        return static_cast<std::size_t>(
            std::ranges::count_if(commands, [](const auto& command) { return startsWith(command, UPDATE_BINARY); }));
    }
};

// Builds a present reader whose transmit function records the command, runs onCommand, and then
// answers through the simulated card. It gives no answer once that card is no longer present. The
// function holds card by reference, so card must outlive every use of this reader.
pcsc_double::ReaderState readerHolding(const std::string& name, Card& card)
{
    pcsc_double::ReaderState reader{name, SCARD_STATE_PRESENT, card.simulated.atr()};
    // Starts at 1. Tests that put a card back raise the count above it, so that the station sees
    // another card.
    reader.eventCount = 1;
    reader.card = [&card](const pcsc_double::Bytes& command) -> std::optional<pcsc_double::Bytes> {
        card.commands.push_back(command);
        if (card.onCommand) {
            card.onCommand(command);
        }
        if (!card.simulated.present()) {
            return std::nullopt;
        }
        return card.simulated.transmit(command);
    };
    return reader;
}

// No card: an empty ATR and no transmit function.
pcsc_double::ReaderState emptyReader(const std::string& name)
{
    return {name, SCARD_STATE_EMPTY, {}};
}

// Takes the card out of every reader with this name. It clears the ATR, sets the state to empty
// and raises the event count so the change is noticed. The transmit function stays in place.
void takeOut(pcsc_double::Script& script, const std::string& name)
{
    for (auto& reader : script.readers) {
        if (reader.name == name) {
            reader.eventState = SCARD_STATE_EMPTY;
            reader.atr.clear();
            ++reader.eventCount;
        }
    }
}

// The station on a thread of its own, writing its lines into a file of the scratch directory.
class StationRun {
public:
    // The simulated cards' test roots only, unless `roots` names another directory; `exec` a command for --exec.
    explicit StationRun(std::vector<std::string> readerNames = {}, const std::optional<std::string>& exec = {},
                        const std::string& roots = TOOL_TEST_ROOTS_DIR)
    {
        // The downloads directory must exist before the station starts. create_directory does
        // nothing if it is already there.
        std::filesystem::create_directory(downloads());
        // The file is opened for appending and never truncated, so lines() can read it while the
        // station writes. O_CLOEXEC keeps the descriptor out of processes started for --exec.
        descriptor = ::open(logPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        log = std::make_unique<StationLog>(descriptor);
        // The given directory is the single root source. exec stays unset unless a command is
        // passed.
        settings = StationSettings{std::move(readerNames), downloads().string(), "UTF-8",
                                   RootSources{{roots}, false}, std::nullopt};
        if (exec) {
            settings.exec.emplace(*exec, 10s);
        }
        // The thread uses settings, log and stop, which are all members. The destructor therefore
        // waits for the thread before any of them is destroyed.
        exit = std::async(std::launch::async, [this] { return runStation(settings, *log, stop.get_token()); });
    }

    // Asks the station to stop, then waits so the thread is done with the members before they go.
    // exit is no longer valid once stopNow or result().get() has taken the result, so the wait is
    // skipped then.
    ~StationRun()
    {
        stop.request_stop();
        if (exit.valid()) {
            exit.wait();
        }
        ::close(descriptor);
    }

    std::filesystem::path downloads() const { return scratch.path() / "downloads"; }
    std::filesystem::path logPath() const { return scratch.path() / "station.log"; }
    // Reads the whole log file again on every call.
    std::vector<std::string> lines() const { return testfiles::linesOf(logPath()); }

    // Waits until `count` lines match; returns them.
    std::vector<std::string> waitForLines(const std::string& pattern, std::size_t count = 1) const
    {
        // Matched with regex_search, so the pattern may match any part of a line.
        const std::regex wanted(pattern);
        const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
        for (;;) {
            std::vector<std::string> matching;
            for (const auto& line : lines()) {
                if (std::regex_search(line, wanted)) {
                    matching.push_back(line);
                }
            }
            // Returns the matches so far when the deadline passes, possibly fewer than count. With
            // count 0 it returns at once, for lines already known to be written. A test that
            // expects no match with count 1 waits the full PATIENCE.
            if (matching.size() >= count || std::chrono::steady_clock::now() > deadline) {
                return matching;
            }
            std::this_thread::sleep_for(10ms);
        }
    }

    // Stops the station as its signal handler would; the exit status and how long it took.
    std::pair<int, std::chrono::steady_clock::duration> stopNow()
    {
        // Timed from the request, so the duration covers only the station's shutdown.
        const auto asked = std::chrono::steady_clock::now();
        stop.request_stop();
        // get() waits for the thread and leaves exit invalid, so the destructor does not wait
        // again.
        const int status = exit.get();
        return {status, std::chrono::steady_clock::now() - asked};
    }

    // What the signal handler does.
    void requestStop() { stop.request_stop(); }

    // Lets a test poll the run or take its exit status. After get() the destructor no longer
    // waits.
    std::future<int>& result() { return exit; }

private:
    // Declared first, so it is destroyed last: after the destructor has closed the log file and
    // after the other members.
    testfiles::ScratchDirectory scratch{"station"};
    int descriptor = -1;
    std::unique_ptr<StationLog> log;
    StationSettings settings;
    // Its token goes to runStation. Stopping it stands in for the signal handler.
    std::stop_source stop;
    std::future<int> exit;
};

std::vector<std::string> downloadsIn(const std::filesystem::path& directory)
{
    return testfiles::directoryEntries(directory);
}

// Resets the PC/SC double before and after each test, so each test starts from a fresh script and
// fresh call counts.
class Station : public testing::Test {
protected:
    void SetUp() override { pcsc_double::reset(); }
    void TearDown() override { pcsc_double::reset(); }
};

// New roots arrive through link certificates: the card is stamped and its file keeps its name, but the line says
// that its second generation is not verified, and why.
TEST_F(Station, StampsACardWhoseChainEndsAtARootNotInstalledAndSaysG2IsNotVerified)
{
    // Holds only the G1 test root, so the G2 chain of a G2_V2 card ends at a root that is not
    // installed.
    const testfiles::ScratchDirectory roots("station-g1-root-only");
    std::filesystem::copy_file(std::filesystem::path(TOOL_TEST_ROOTS_DIR) / "g1-test-root.bin",
                               roots.path() / "g1-test-root.bin");
    simcard::Options options = holder("GAMMA");
    options.profile = simcard::Profile::G2_V2;
    Card gamma(options);
    pcsc_double::script().readers = {readerHolding("Reader C", gamma)};
    // Watches every reader, runs no command, and uses the one-root directory as roots.
    StationRun station({}, std::nullopt, roots.path().string());

    const auto downloaded = station.waitForLines("card downloaded");

    ASSERT_THAT(downloaded, SizeIs(1)) << testing::PrintToString(station.lines());
    EXPECT_THAT(downloaded[0],
                MatchesRegex(TIME + "Reader C: card downloaded: GAMMA, ERIKA MARIA, card [^,]+, G2 version 2, "
                                    "C_[0-9]{8}_[0-9]{4}_E_GAMMA_[^,]+\\.ddd, verified under G1 root file "
                                    "g1-test-root\\.bin, SHA-256 [0-9a-f]{8}, G2 not verified \\(warning: G2 0xc108: "
                                    "root [0-9a-f]{16} not installed: G2 not verified; either a new European root, to "
                                    "install with --roots DIR or in /etc/driver-card-download/roots/, or a damaged CA "
                                    "certificate\\), .*, [0-9]+\\.[0-9]{3} s, the card is stamped and the driver "
                                    "may go; the administrator acts on the warning"));
    // The file keeps its plain .ddd name, with no .unverified suffix.
    EXPECT_THAT(downloadsIn(station.downloads()), ElementsAre(MatchesRegex(".*_GAMMA_.*\\.ddd")));
    EXPECT_TRUE(gamma.stamped());
}

TEST_F(Station, DownloadsTheCardOfEveryReaderOnceEachOnAThreadAndContextOfItsOwn)
{
    Card alpha(holder("ALPHA"));
    Card beta(holder("BETA"));
    pcsc_double::script().readers = {readerHolding("Reader A", alpha), readerHolding("Reader B", beta)};
    StationRun station;

    // Both readers' lines are expected, in either order, since each reader runs on its own thread.
    const auto downloaded = station.waitForLines("card downloaded", 2);
    ASSERT_THAT(downloaded, SizeIs(2)) << testing::PrintToString(station.lines());
    EXPECT_THAT(downloaded,
                testing::UnorderedElementsAre(
                    MatchesRegex(TIME + "Reader A: card downloaded: ALPHA, ERIKA MARIA, card [^,]+, G1, "
                                        "C_[0-9]{8}_[0-9]{4}_E_ALPHA_[^,]+\\.ddd, verified under G1 root file "
                                        "[^,]+, SHA-256 [0-9a-f]{8}, card expired 2026-05-31, [0-9]+ days ago, "
                                        "previous download 2024-03-08, next due [0-9]{4}-[0-9]{2}-[0-9]{2}, "
                                        "covers 2024-03-09 to 2024-03-15, [0-9]+\\.[0-9]{3} s"),
                    MatchesRegex(TIME + "Reader B: card downloaded: BETA, ERIKA MARIA, .*_E_BETA_.*")));
    const auto files = downloadsIn(station.downloads());
    ASSERT_THAT(files, SizeIs(2));
    for (const auto& file : files) {
        // Each file is paired with its card through the surname in its name.
        const Card& card = file.find("ALPHA") != std::string::npos ? alpha : beta;
        testsupport::expectDownloadOf(testfiles::readBytes(station.downloads() / file), card.simulated,
                                      testsupport::completeDownload(true));
    }
    EXPECT_TRUE(alpha.stamped());
    EXPECT_TRUE(beta.stamped());

    // Each card is connected under a context of its own reader's thread, not the watcher's.
    const auto connects = pcsc_double::callsOf("SCardConnect");
    ASSERT_THAT(connects, SizeIs(2));
    // args[0] of each call is the context it used, so the two connects used different contexts.
    EXPECT_NE(connects[0].args[0], connects[1].args[0]);
    EXPECT_NE(connects[0].args[0], pcsc_double::callsOf("SCardListReaders").front().args[0]);

    // The card stays in: nothing more is sent to it, however long the station watches.
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(alpha.updates(), 1u); // the one stamp of a first-generation card
    const auto [status, took] = station.stopNow();
    EXPECT_EQ(status, 0);
    // Stopping adds no further download line.
    EXPECT_EQ(station.waitForLines("card downloaded", 2).size(), 2u);
}

// A station whose one reader's card has been downloaded.
class StationAfterADownload : public Station {
protected:
    // An ASSERT in SetUp ends the test early if the first download never appears.
    void SetUp() override
    {
        Station::SetUp();
        pcsc_double::script().readers = {readerHolding("Reader A", card)};
        running = std::make_unique<StationRun>();
        ASSERT_THAT(running->waitForLines("card downloaded"), SizeIs(1));
    }

    // The station is stopped and destroyed before the double is reset, so it never runs against a
    // reset script.
    void TearDown() override
    {
        running.reset();
        Station::TearDown();
    }

    // Declared before running, so it is destroyed after the station that uses it through the
    // reader's transmit function.
    Card card;
    std::unique_ptr<StationRun> running;
};

TEST_F(StationAfterADownload, ReportsARemovalAndDownloadsTheCardAgainWhenItComesBack)
{

    // The card is taken out: the state becomes empty and eventCount goes from 1 to 2.
    pcsc_double::change([](pcsc_double::Script& script) { takeOut(script, "Reader A"); });
    ASSERT_THAT(running->waitForLines("Reader A: card removed"), SizeIs(1));
    // Puts the card back as a fresh reader state. Its eventCount of 3 is above the 2 of the
    // removal, so the station sees another insertion.
    pcsc_double::change([&](pcsc_double::Script& script) {
        script.readers[0] = readerHolding("Reader A", card);
        script.readers[0].eventCount = 3;
    });

    ASSERT_THAT(running->waitForLines("card downloaded", 2), SizeIs(2));
    const auto lines = running->lines();
    // Six lines: reader added, card inserted, card downloaded, card removed, card inserted, card
    // downloaded.
    ASSERT_THAT(lines, SizeIs(6)) << testing::PrintToString(lines);
    for (const auto& [line, event] : {std::pair{0, "reader added"}, {1, "card inserted"}, {3, "card removed"},
                                      {4, "card inserted"}}) {
        EXPECT_THAT(lines[static_cast<std::size_t>(line)], MatchesRegex(TIME + "Reader A: " + event));
    }
    EXPECT_THAT(downloadsIn(running->downloads()), SizeIs(2));
    // Two writes in all, one stamp for each of the two downloads.
    EXPECT_EQ(card.updates(), 2u);
}

// A card pulled out and put back between two looks of the service still counts as another card.
TEST_F(StationAfterADownload, TellsAnotherCardByTheServicesEventCountEvenWhenTheReaderNeverLookedEmpty)
{
    // The state stays present and only the count jumps, from 1 to 3, as if the card left and came
    // back between two looks.
    pcsc_double::change([](pcsc_double::Script& script) { script.readers[0].eventCount += 2; });
    ASSERT_THAT(running->waitForLines("card downloaded", 2), SizeIs(2));
    // The station logs the removal it infers from the count.
    EXPECT_THAT(running->waitForLines("card removed"), SizeIs(1));
}

TEST_F(Station, PicksUpReadersAddedAndRemovedThroughTheNotificationReader)
{
    Card card(holder("LATE"));
    // The reader starts without a card, so only its addition is logged at first.
    pcsc_double::script().readers = {emptyReader("Reader A")};
    StationRun station;
    ASSERT_THAT(station.waitForLines("Reader A: reader added"), SizeIs(1));

    // A reader added with its card already in it.
    pcsc_double::change([&](pcsc_double::Script& script) { script.readers.push_back(readerHolding("Reader B", card)); });
    ASSERT_THAT(station.waitForLines("Reader B: card downloaded: LATE"), SizeIs(1));
    // Erases Reader A, the first entry, and leaves Reader B.
    pcsc_double::change([](pcsc_double::Script& script) { script.readers.erase(script.readers.begin()); });
    ASSERT_THAT(station.waitForLines("Reader A: reader removed"), SizeIs(1));

    const auto lines = station.lines();
    // lines[0] is Reader A's addition, so Reader B's addition must come next, before anything
    // about its card.
    EXPECT_THAT(lines[1], MatchesRegex(TIME + "Reader B: reader added"));
    EXPECT_THAT(downloadsIn(station.downloads()), ElementsAre(ContainsRegex("_E_LATE_")));
    // The watcher waits on the notification reader, never polling the list.
    const auto listings = pcsc_double::countOf("SCardListReaders");
    // Any polling of the list during this pause would raise the count.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(pcsc_double::countOf("SCardListReaders"), listings);
}

TEST_F(Station, WatchesOnlyTheReadersItIsToldOf)
{
    Card company;
    Card driver(holder("DEPOT"));
    pcsc_double::script().readers = {readerHolding("Company Reader", company), readerHolding("Door Reader 1", driver)};
    // Door selects Door Reader 1 but not Company Reader.
    StationRun station({"Door"});
    ASSERT_THAT(station.waitForLines("card downloaded"), SizeIs(1));
    // Stopped first, so no line can be added while the log is checked.
    station.stopNow();
    EXPECT_THAT(company.commands, IsEmpty());
    for (const auto& line : station.lines()) {
        EXPECT_THAT(line, MatchesRegex(TIME + "Door Reader 1: .*"));
    }
}

TEST_F(Station, LeavesACardThatIsNotADriverCardAloneAfterItsApplicationIdentification)
{
    simcard::Options options;
    // The card's answer to the identification read is forced to these bytes. The station's line
    // reports them as card type 4.
    options.forcedAnswers = {{READ_APPLICATION_IDENTIFICATION,
                              {0x04, 0x01, 0x00, 0x06, 0x0C, 0x1E, 0x60, 0x00, 0x84, 0x70, 0x90, 0x00}}};
    Card company(options);
    pcsc_double::script().readers = {readerHolding("Reader A", company)};
    StationRun station;

    const auto leftAlone = station.waitForLines("Reader A: card left alone");
    ASSERT_THAT(leftAlone, ElementsAre(MatchesRegex(TIME + "Reader A: card left alone: not a driver card \\(a "
                                                           "workshop, control or company card; card type 4\\); "
                                                           "nothing was written to it; take it out")));
    // The identification read is the last command sent; nothing follows it.
    EXPECT_EQ(company.commands.back(), READ_APPLICATION_IDENTIFICATION);
    EXPECT_EQ(company.updates(), 0u);
    EXPECT_THAT(downloadsIn(station.downloads()), IsEmpty());
    // With count 1 and no match, this waits the full PATIENCE to be sure no such line comes.
    EXPECT_THAT(station.waitForLines("card (failed|downloaded)"), IsEmpty());
}

TEST_F(Station, ReportsAFailedCardAndGoesOnWatching)
{
    // This card stops answering partway through its download, so a transmit fails.
    Card pulled(testsupport::cardRemovedAfter(30));
    pcsc_double::script().readers = {readerHolding("Reader A", pulled)};
    StationRun station;
    EXPECT_THAT(station.waitForLines("card failed"),
                ElementsAre(MatchesRegex(TIME + "Reader A: card failed: MUSTERMANN, ERIKA MARIA, card [0-9A-Z]{16}: the "
                                                "card was taken out before its download was complete; the card is not "
                                                "stamped; put the card in again and leave it in until its download is "
                                                "reported \\(SCardTransmit returned 0x80100069 in src/.*\\)")));
    EXPECT_THAT(downloadsIn(station.downloads()), IsEmpty());
    EXPECT_EQ(pulled.updates(), 0u);
    // 300ms later the station has not exited: it goes on watching.
    EXPECT_EQ(station.result().wait_for(300ms), std::future_status::timeout);
}

TEST_F(Station, KeepsADownloadThatDoesNotVerifyAsUnverifiedWithoutStampingTheCard)
{
    simcard::Options options;
    // A spoiled signature in the tachograph application, so the download fails verification.
    options.spoiledSignature = simcard::SpoiledSignature{simcard::CardApplication::TACHOGRAPH, 3};
    Card card(options);
    pcsc_double::script().readers = {readerHolding("Reader A", card)};
    StationRun station;

    EXPECT_THAT(station.waitForLines("card failed"),
                ElementsAre(MatchesRegex(TIME + "Reader A: card failed: MUSTERMANN, ERIKA MARIA, card [0-9A-Z]{16}: the "
                                                "download C_[0-9]{8}_[0-9]{4}_E_MUSTERMANN_[0-9A-Z]{16}\\.ddd\\.unverified "
                                                "does not verify: G1 0x[0-9a-f]{4}: [^;]+; the card is not stamped; the "
                                                "driver must come back: put the card in again; if it fails again, "
                                                "report the card as faulty")));
    // The download is kept under the .unverified name only.
    EXPECT_THAT(downloadsIn(station.downloads()), ElementsAre(MatchesRegex("C_.*_E_MUSTERMANN_.*\\.ddd\\.unverified")));
    // No write was sent, and file 0x050E is unchanged.
    EXPECT_EQ(card.updates(), 0u);
    EXPECT_FALSE(card.stamped());
}

// What the command writes is its own text: a terminal escape in it must not reach the log.
TEST_F(Station, WritesTheCommandsOutputWithoutItsControlCharacters)
{
    Card card(holder("ESCAPE"));
    pcsc_double::script().readers = {readerHolding("Reader A", card)};
    // Each %.0s consumes one of the two arguments the station adds and prints nothing. Only done,
    // the escape sequence and the newline are written.
    StationRun station({}, "printf 'done\\033[2J\\n%.0s%.0s'"); // the path and outcome are not shown

    // The escape character shows up as a question mark, and the rest of the sequence stays as it
    // was.
    EXPECT_THAT(station.waitForLines("command output"),
                ElementsAre(MatchesRegex(TIME + "Reader A: command output: done\\?\\[2J")));
}

TEST_F(Station, RunsTheExecCommandAfterEachDownloadWithThePathAndTheOutcome)
{
    const testfiles::ScratchDirectory scratch("station-exec");
    const auto calls = scratch.path() / "calls";
    simcard::Options spoiled;
    spoiled.spoiledSignature = simcard::SpoiledSignature{simcard::CardApplication::TACHOGRAPH, 1};
    spoiled.surname = holder("SPOILED").surname;
    Card good(holder("GOOD"));
    Card bad(spoiled);
    pcsc_double::script().readers = {readerHolding("Reader A", good), readerHolding("Reader B", bad)};
    // probe becomes $0 of sh -c, which appends $1 and $2, the download's path and its outcome, to
    // calls, one line per run.
    StationRun station({}, "sh -c 'printf \"%s %s\\n\" \"$1\" \"$2\" >>" + calls.string() + "' probe");

    // Status 0 twice: the command succeeds after the verified download and after the failed one.
    ASSERT_THAT(station.waitForLines("command exited with status 0", 2), SizeIs(2))
        << testing::PrintToString(station.lines());
    const auto files = downloadsIn(station.downloads());
    ASSERT_THAT(files, SizeIs(2));
    // Order-free, since the two readers' commands may run in either order.
    EXPECT_THAT(testfiles::linesOf(calls),
                testing::UnorderedElementsAre((station.downloads() / files[0]).string() + " verified",
                                              (station.downloads() / files[1]).string() + " failed"));
}

// A light or buzzer at the door hears of every driver card; a card left alone is none of its business.
TEST_F(Station, RunsTheExecCommandAfterADriverCardsRunThatLeftNoFileButNotForACardLeftAlone)
{
    const testfiles::ScratchDirectory scratch("station-exec-no-file");
    const auto calls = scratch.path() / "calls";
    simcard::Options company;
    company.forcedAnswers = {{READ_APPLICATION_IDENTIFICATION,
                              {0x04, 0x01, 0x00, 0x06, 0x0C, 0x1E, 0x60, 0x00, 0x84, 0x70, 0x90, 0x00}}};
    Card pulled(testsupport::cardRemovedAfter(30));
    Card other(company);
    pcsc_double::script().readers = {readerHolding("Reader A", pulled), readerHolding("Reader B", other)};
    // The brackets make an empty first argument visible in the calls file.
    StationRun station({}, "sh -c 'printf \"[%s] %s\\n\" \"$1\" \"$2\" >>" + calls.string() + "' probe");

    // Reader A's card is pulled mid-download, so its run leaves no file but still runs the
    // command.
    ASSERT_THAT(station.waitForLines("Reader A: command exited with status 0"), SizeIs(1))
        << testing::PrintToString(station.lines());
    ASSERT_THAT(station.waitForLines("Reader B: card left alone"), SizeIs(1));
    // Exactly one call: the run that left no file gets an empty path and no-file, and Reader B's
    // card left alone gets none.
    EXPECT_THAT(testfiles::linesOf(calls), ElementsAre("[] no-file"));
    // With count 0 this checks at once; Reader B's card left alone line is already there.
    EXPECT_THAT(station.waitForLines("Reader B: command", 0), IsEmpty());
}

// The command of a reader that goes holds neither the main loop nor the other readers: both go on at once while the
// command is ended.
TEST_F(Station, GoesOnAtOnceWhenAReaderIsRemovedWhileItsCommandRuns)
{
    Card first(holder("FIRST"));
    Card late(holder("LATE"));
    pcsc_double::script().readers = {readerHolding("Reader A", first)};
    // Sleeps 30s only after a verified download. exec puts sleep in the shell's place.
    StationRun station({}, "sh -c 'test \"$2\" = verified && exec sleep 30' sh");
    ASSERT_THAT(station.waitForLines("Reader A: card downloaded"), SizeIs(1));
    std::this_thread::sleep_for(100ms); // the command runs

    const auto removed = std::chrono::steady_clock::now();
    // Every reader is removed while the command still sleeps.
    pcsc_double::change([](pcsc_double::Script& script) { script.readers.clear(); });
    EXPECT_THAT(station.waitForLines("Reader A: reader removed"), SizeIs(1));
    pcsc_double::change([&](pcsc_double::Script& script) { script.readers.push_back(readerHolding("Reader B", late)); });
    ASSERT_THAT(station.waitForLines("Reader B: card downloaded: LATE"), SizeIs(1));
    // A new reader's card is downloaded within 1s of the removal, so neither the main loop nor the
    // new reader waited for the 30s command.
    EXPECT_LT(std::chrono::steady_clock::now() - removed, 1s);
    EXPECT_THAT(station.waitForLines("Reader A: command ended"),
                ElementsAre(MatchesRegex(TIME + "Reader A: command ended, since its run was asked to stop: the "
                                                "reader was removed")));
    // The command was ended long before its 30s were up.
    EXPECT_LT(std::chrono::steady_clock::now() - removed, 2s);
}

TEST_F(Station, StartsAFailedWatchAgainSayingWhyOnce)
{
    Card card;
    pcsc_double::script().readers = {readerHolding("Reader A", card)};
    // The watcher's context is made; the reader's thread is refused its own twice.
    pcsc_double::script().beforeReaderListing = [](pcsc_double::Script& script) {
        // The next two SCardEstablishContext calls fail with SCARD_E_NO_MEMORY.
        script.nextResults["SCardEstablishContext"] = {SCARD_E_NO_MEMORY, SCARD_E_NO_MEMORY};
        script.beforeReaderListing = nullptr;
    };
    StationRun station;
    ASSERT_THAT(station.waitForLines("card downloaded"), SizeIs(1));
    // With count 0 this checks at once, since the line precedes the download. Exactly one line,
    // though the context was refused twice.
    EXPECT_THAT(station.waitForLines("watch failed", 0),
                ElementsAre(MatchesRegex(TIME + "Reader A: watch failed, starting it again: cards in this reader "
                                                "wait; if this repeats, unplug the reader and plug it in again "
                                                "\\(SCardEstablishContext returned 0x80100006 .*\\)")));
    // Four calls: the watcher's, the two refused, and the one that succeeded.
    EXPECT_EQ(pcsc_double::countOf("SCardEstablishContext"), 4u);
}

TEST_F(Station, StopsWithinASecondCancellingTheWaitsOfItsReaders)
{
    Card alpha(holder("ALPHA"));
    Card beta(holder("BETA"));
    pcsc_double::script().readers = {readerHolding("Reader A", alpha), readerHolding("Reader B", beta)};
    StationRun station;
    ASSERT_THAT(station.waitForLines("card downloaded", 2), SizeIs(2));
    // Waits for three pending waits, one per reader plus the main loop's, so the stop has waits to
    // cancel.
    ASSERT_TRUE(pcsc_double::waitUntilWaiting(3, PATIENCE));

    const auto [status, took] = station.stopNow();
    EXPECT_EQ(status, 0);
    EXPECT_LT(took, 1s);
    EXPECT_EQ(pcsc_double::countOf("SCardCancel"), 3u); // each reader's wait and the main loop's
    // Every context that was made was also released.
    EXPECT_EQ(pcsc_double::countOf("SCardEstablishContext"), pcsc_double::countOf("SCardReleaseContext"));
}

TEST_F(Station, AbandonsADownloadWhenAskedToStopLeavingNoFileAndNoStamp)
{
    Card card;
    // The reader starts empty so that onCommand, which needs station, can be set before the card
    // appears.
    pcsc_double::script().readers = {emptyReader("Reader A")};
    StationRun station;
    card.onCommand = [&](const simcard::Bytes&) {
        // At the 40th command, in the middle of the download, a stop is requested.
        if (card.commands.size() == 40) {
            station.requestStop();
            // A real card takes its time; the station's main loop sees the request meanwhile.
            std::this_thread::sleep_for(600ms);
        }
    };
    // The card goes in only now, after onCommand is set.
    pcsc_double::change([&](pcsc_double::Script& script) { script.readers[0] = readerHolding("Reader A", card); });
    const auto abandoned = station.waitForLines("download abandoned");
    ASSERT_THAT(abandoned, ElementsAre(MatchesRegex(TIME + "Reader A: download abandoned: .*")));
    // Abandoned means no file at all, not even an unverified one, and no write to the card.
    EXPECT_THAT(downloadsIn(station.downloads()), IsEmpty());
    EXPECT_EQ(card.updates(), 0u);
    EXPECT_FALSE(card.stamped());
}

TEST_F(StationAfterADownload, ReleasesEverythingWhenTheServiceGoesAndDownloadsTheCardAgainOnceItIsBack)
{

    // The double's service stops answering.
    pcsc_double::change([](pcsc_double::Script& script) { script.service = pcsc_double::Service::GONE; });
    ASSERT_THAT(running->waitForLines("PC/SC service: lost"),
                ElementsAre(MatchesRegex(TIME + "PC/SC service: lost: the smart-card service \\(pcscd\\) stopped "
                                                "answering; .*; if \"back\" does not follow, run: systemctl start "
                                                "pcscd.socket \\(SCard.*\\)")));
    // Every context of the old service is released as the loss is reported: the watches end in their own time,
    // which the main loop does not wait for, well before the service is sought again a second later.
    const auto released = [] {
        return pcsc_double::countOf("SCardEstablishContext") == pcsc_double::countOf("SCardReleaseContext")
            && pcsc_double::countOf("SCardConnect") == pcsc_double::countOf("SCardDisconnect");
    };
    // Polls for up to 500ms until every context and every connection is released.
    const auto deadline = std::chrono::steady_clock::now() + 500ms;
    while (!released() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(pcsc_double::countOf("SCardEstablishContext"), pcsc_double::countOf("SCardReleaseContext"));
    EXPECT_EQ(pcsc_double::countOf("SCardConnect"), pcsc_double::countOf("SCardDisconnect"));
    // Lasts longer than the one second after which the service is sought again, so the loss has
    // time to be reported twice if it were.
    std::this_thread::sleep_for(1500ms);
    EXPECT_THAT(running->waitForLines("PC/SC service: lost"), SizeIs(1)); // said once, however long it lasts
    // The attempts made while the service was gone. Below they must number at least 2, which shows
    // the search was repeated.
    const auto attempts = pcsc_double::countOf("SCardEstablishContext");

    const auto back = std::chrono::steady_clock::now();
    pcsc_double::change([](pcsc_double::Script& script) { script.service = pcsc_double::Service::RUNNING; });
    ASSERT_THAT(running->waitForLines("card downloaded", 2), SizeIs(2));
    // The card is downloaded again within 2s of the service's return.
    EXPECT_LT(std::chrono::steady_clock::now() - back, 2s);
    EXPECT_THAT(running->waitForLines("PC/SC service: back"), SizeIs(1));
    EXPECT_GE(attempts, 2u);
    EXPECT_EQ(card.updates(), 2u);
}

TEST_F(StationAfterADownload, ExitsWithAFailureWhenTheServiceSpeaksAnotherVersion)
{
    // A service of another version ends the station with EXIT_FAILURE_STATUS, rather than leaving
    // it waiting for the service.
    pcsc_double::change([](pcsc_double::Script& script) { script.service = pcsc_double::Service::OTHER_VERSION; });
    ASSERT_EQ(running->result().wait_for(PATIENCE), std::future_status::ready);
    EXPECT_EQ(running->result().get(), EXIT_FAILURE_STATUS);
    EXPECT_THAT(running->waitForLines("PC/SC service: speaks another version"), SizeIs(1));
}

TEST_F(Station, RefusesAnOutputThatIsNotADirectoryBeforeLookingAtAnyReader)
{
    const testfiles::ScratchDirectory scratch("station-output");
    const auto file = scratch.path() / "downloads.ddd";
    testfiles::writeBytes(file, {0x01});
    // Runs the tool itself with --watch and a regular file given as --output.
    const auto outcome = testsupport::runTool({"--watch", "--output", file.string()});
    // Status 64, one line on standard error and nothing on standard output.
    EXPECT_EQ(outcome.status, 64);
    EXPECT_EQ(outcome.err, "driver-card-download: --watch needs a directory to write to: " + file.string()
                               + " is none\n");
    EXPECT_EQ(outcome.out, "");
    // No context was made: the output is checked before any PC/SC call.
    EXPECT_EQ(pcsc_double::countOf("SCardEstablishContext"), 0u);
}

} // namespace

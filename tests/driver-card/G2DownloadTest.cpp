/*
 * Drives simulated second-generation driver cards through the library's download, stamping and
 * identification calls. Each test then checks what the card was sent, using the commands recorded
 * by the PC/SC double, and what the observer was told. A test builds a CardInReader from simcard
 * options, opens a DriverCard on it and runs one operation. It then inspects the command log, the
 * simulated card's file contents and the RecordingObserver. Parameterised suites cover card
 * variants that must download completely, and forced card answers that must end the download with
 * an exact message. Helpers here recompute the expected command count per file, so no extra
 * command can pass unnoticed.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DriverCard.h"
#include "ExpectedFiles.h"
#include "PcscDouble.h"
#include "cardTime.h"
#include "support/CardInReader.h"
#include "support/DownloadCheck.h"
#include "support/RecordingObserver.h"

namespace {

using namespace std::chrono;
using merlocard::DriverCard;
using testing::HasSubstr;
using testing::ThrowsMessage;
using testsupport::Bytes;
using testsupport::CardInReader;
using testsupport::commandsSent;
using testsupport::commandsStartingWith;
using testsupport::RecordingObserver;
using testsupport::selectEF;

// The command these tests expect to select the first-generation application; the next constant
// selects the second, and forced answers keyed on it make that application refuse or lock.
const Bytes SELECT_TACHOGRAPH{0x00, 0xA4, 0x04, 0x0C, 0x06, 0xFF, 0x54, 0x41, 0x43, 0x48, 0x4F};
const Bytes SELECT_TACHOGRAPH_G2{0x00, 0xA4, 0x04, 0x0C, 0x06, 0xFF, 0x53, 0x4D, 0x52, 0x44, 0x54};

// Options for a second-generation card; curve and link certificate default to NIST P-256 and no
// link certificate, which most cases use.
simcard::Options g2Card(simcard::Profile profile, simcard::Curve curve = simcard::Curve::NIST_P256,
                        simcard::LinkCertificate link = simcard::LinkCertificate::ABSENT)
{
    simcard::Options options;
    options.profile = profile;
    options.curve = curve;
    options.link = link;
    return options;
}

// Takes the options by value and returns them with the forced answers replaced, so a case can be
// written in one expression around g2Card.
simcard::Options withForcedAnswers(simcard::Options options, std::vector<simcard::ForcedAnswer> forcedAnswers)
{
    options.forcedAnswers = std::move(forcedAnswers);
    return options;
}

// Observers that the cards of these tests report to; each outlives its card.
merlocard::DownloadObserver quiet;

// The card reports to the namespace-level quiet observer, which outlives every card made here.
DriverCard openQuietly(const CardInReader& reader)
{
    return DriverCard(reader.connect(), quiet);
}

DriverCard openObserved(const CardInReader& reader, RecordingObserver& observer)
{
    DriverCard card(reader.connect(), observer);
    // Clears what the observer recorded while the card was opened, so each test's checks see only
    // what its own calls report.
    observer = {};
    return card;
}

// Counts sent signature requests whose fifth byte, the expected answer length, equals le; 64
// counts the 0x40 requests of a P-256 card.
std::size_t signatureRequestsWithLe(std::uint8_t le)
{
    return commandsStartingWith({0x00, 0x2A, 0x9E, 0x9A, le});
}

// One card variant: its options, the signature length its second application answers with, and the
// options whose expected files and progress marks the download must match.
struct G2CardCase {
    std::string name;
    simcard::Options options;
    std::uint8_t signatureSize;
    // The card whose files the download holds, where that is not the card itself.
    std::optional<simcard::Options> downloadedAs = std::nullopt;
};

// Lets gtest name a case by its name in failure messages instead of dumping its bytes.
void PrintTo(const G2CardCase& c, std::ostream* os)
{
    *os << c.name;
}

class G2CompleteDownload : public testing::TestWithParam<G2CardCase> {};

TEST_P(G2CompleteDownload, HoldsBothApplicationsWithTheirLinesAndSignatures)
{
    const auto& c = GetParam();
    CardInReader reader(c.options);
    RecordingObserver observer;
    DriverCard card = openObserved(reader, observer);
    // A card whose forced answers make it behave as another profile is checked against that
    // profile's files; any other card is checked against its own.
    const auto g2Files = expected::secondApplicationFiles(c.downloadedAs.value_or(c.options));

    const Bytes file = card.downloadESMData();

    testsupport::expectDownloadOf(file, reader.card(), testsupport::completeDownload(true), g2Files);
    // The observer must have been handed exactly the bytes the download returned.
    EXPECT_EQ(observer.added, file);
    EXPECT_EQ(observer.startedLines(),
              expected::firstApplicationLines(reader.card()) + expected::secondApplicationLines(reader.card(), g2Files));
    EXPECT_EQ(observer.done.size(), expected::progressMarks(c.downloadedAs.value_or(c.options)));
    // Every signed file of the second application, and where the length is the first generation's, that
    // application's 11 signed files.
    const std::size_t g1Signatures = c.signatureSize == 128 ? 11 : 0;
    const auto g2Signatures = std::ranges::count_if(g2Files, [](const auto& f) { return f.isSigned; });
    // For BrainpoolP512 the second application signs with 128 bytes, the same Le as the first
    // application, so the count is 11 plus every signed second-generation file; for P-256 the
    // first application's requests carry another Le and add zero.
    EXPECT_EQ(signatureRequestsWithLe(c.signatureSize), g1Signatures + static_cast<std::size_t>(g2Signatures));
    // Every transaction the download began was also ended.
    EXPECT_EQ(pcsc_double::countOf("SCardBeginTransaction"), pcsc_double::countOf("SCardEndTransaction"));
}

// Each case names its test through the generator at the end, so names must stay unique and made
// only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cards, G2CompleteDownload,
    testing::Values(
        G2CardCase{"Version1", g2Card(simcard::Profile::G2_V1), 64},
        G2CardCase{"Version2", g2Card(simcard::Profile::G2_V2), 64},
        G2CardCase{"BrainpoolP256", g2Card(simcard::Profile::G2_V2, simcard::Curve::BRAINPOOL_P256), 64},
        G2CardCase{"BrainpoolP384", g2Card(simcard::Profile::G2_V2, simcard::Curve::BRAINPOOL_P384), 96},
        G2CardCase{"BrainpoolP512", g2Card(simcard::Profile::G2_V1, simcard::Curve::BRAINPOOL_P512), 128},
        G2CardCase{"WithLinkCertificate",
                   g2Card(simcard::Profile::G2_V2, simcard::Curve::NIST_P256, simcard::LinkCertificate::PRESENT), 64},
        G2CardCase{"WithUnwrittenLinkCertificate",
                   g2Card(simcard::Profile::G2_V1, simcard::Curve::NIST_P256, simcard::LinkCertificate::UNWRITTEN), 64},
        // A version 2 card without the supplement is what a version 1 card is.
        G2CardCase{"Version2WithoutTheSupplement",
                   withForcedAnswers(g2Card(simcard::Profile::G2_V2), {{selectEF(0x0525), {0x6A, 0x82}}}), 64,
                   g2Card(simcard::Profile::G2_V1)},
        G2CardCase{"GetResponseChaining",
                   [] {
                       // Same card as BrainpoolP384 but answering through response chaining, so
                       // the expected signature length stays 96.
                       auto options = g2Card(simcard::Profile::G2_V2, simcard::Curve::BRAINPOOL_P384);
                       options.getResponseChaining = true;
                       return options;
                   }(),
                   96}),
    [](const testing::TestParamInfo<G2CardCase>& info) { return info.param.name; });

TEST(G2Download, OfAVersion1CardTriesNoVersion2File)
{
    CardInReader reader(g2Card(simcard::Profile::G2_V1));
    DriverCard card = openQuietly(reader);
    card.downloadESMData();
    // A version 1 card must be downloaded without even selecting any of these files.
    for (const std::uint16_t fid : {0x0525, 0x0526, 0x0527, 0x0528, 0x0529, 0x0530}) {
        EXPECT_EQ(commandsStartingWith(selectEF(fid)), 0u) << fid;
    }
}

TEST(G2Download, ReadsEachCertificateHeaderBeforeAnnouncingIt)
{
    CardInReader reader(g2Card(simcard::Profile::G2_V1, simcard::Curve::BRAINPOOL_P384));
    DriverCard card = openQuietly(reader);
    card.downloadESMData();
    const auto commands = commandsSent();
    // First selection of the signing certificate file; the three commands after it are the reads
    // checked below.
    const auto select = std::ranges::find(commands, selectEF(0xC101));
    // Guards the std::next dereferences below: the selection and three more commands must be in
    // the log.
    ASSERT_GE(std::distance(select, commands.end()), 4);
    const auto length = reader.card().g2FileContent(0xC101).size();
    EXPECT_GT(length, 255u) << "the 82 length form needs a certificate of more than 255 bytes";
    // First a five-byte read of the header, enough to learn the certificate's length before it is
    // announced.
    EXPECT_EQ(*std::next(select), (Bytes{0x00, 0xB0, 0x00, 0x00, 0x05}));
    EXPECT_EQ(*std::next(select, 2), (Bytes{0x00, 0xB0, 0x00, 0x00, 0xFF}));
    // Then the whole file from offset 0 in reads of at most 255 bytes; for a 300-byte certificate
    // the second read asks for 45 bytes at offset 255, which is P1 0x00 and P2 0xFF.
    EXPECT_EQ(*std::next(select, 3), (Bytes{0x00, 0xB0, 0x00, 0xFF, static_cast<std::uint8_t>(length - 255)}));
}

// Reads needed for length bytes at 255 per read, rounding up: 300 gives (300 + 254) / 255 = 2, 255
// gives 1 and 0 gives 0.
std::size_t readsOf(std::size_t length)
{
    return (length + 254) / 255;
}

// What the second application costs: its selection, then per certificate a selection, the header and the
// reads of the whole, per signed file a selection, the hash, the reads and the signature, and last the selection
// and read of its last-download time. A link certificate that the card lacks costs its refused selection, one
// that was never written also the header's read.
std::size_t secondApplicationCommands(const simcard::SimulatedDriverCard& card, const simcard::Options& profile)
{
    // The application's selection, plus the selection and read of its last-download time.
    std::size_t commands = 1 + 2;
    // PRESENT adds nothing in this branch; only the absent and unwritten link certificates cost
    // extra commands.
    if (profile.link == simcard::LinkCertificate::ABSENT) {
        commands += 1;
    } else if (profile.link == simcard::LinkCertificate::UNWRITTEN) {
        commands += 2;
    }
    for (const auto& file : expected::secondApplicationFiles(profile)) {
        const std::size_t length = card.g2FileContent(file.fid).size();
        // A signed file costs its selection, hash and signature besides its reads; an unsigned
        // file is counted as a certificate, with its selection and header read.
        commands += file.isSigned ? 3 + readsOf(length) : 2 + readsOf(length);
    }
    return commands;
}

TEST(G2Download, SendsNoCommandBeyondThoseOfItsFiles)
{
    for (const auto& profile :
         {g2Card(simcard::Profile::G2_V2), g2Card(simcard::Profile::G2_V1, simcard::Curve::BRAINPOOL_P512),
          g2Card(simcard::Profile::G2_V2, simcard::Curve::BRAINPOOL_P384, simcard::LinkCertificate::PRESENT),
          g2Card(simcard::Profile::G2_V1, simcard::Curve::NIST_P256, simcard::LinkCertificate::UNWRITTEN)}) {
        CardInReader reader(profile);
        DriverCard card = openQuietly(reader);
            const std::size_t before = commandsSent().size();
        card.downloadESMData();
        // Taken before the first-generation reader below is built, since each CardInReader resets
        // the PC/SC double it scripts.
        const std::size_t afterDownload = commandsSent().size();
        // The first application's download on its own: what a first-generation card costs.
        CardInReader firstGeneration;
        DriverCard firstGenerationCard = openQuietly(firstGeneration);
        const std::size_t firstBefore = commandsSent().size();
        firstGenerationCard.downloadESMData();
        const std::size_t firstApplication = commandsSent().size() - firstBefore - 1; // without the refused G2 AID
        // The second-generation card may send only the first application's commands plus the
        // counted cost of the second, and nothing more.
        EXPECT_EQ(afterDownload - before, firstApplication + secondApplicationCommands(reader.card(), profile));
    }
}

// One forced-answer scenario and the exact message the download must throw for it.
struct FailureCase {
    std::string name;
    std::vector<simcard::ForcedAnswer> forcedAnswers;
    std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class G2DownloadFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(G2DownloadFailure, EndsTheDownloadNamingTheCause)
{
    // Every failure case starts from a version 2 card with that case's forced answers.
    CardInReader reader(withForcedAnswers(g2Card(simcard::Profile::G2_V2), GetParam().forcedAnswers));
    DriverCard card = openQuietly(reader);
    EXPECT_THAT([&] { card.downloadESMData(); },
                ThrowsMessage<std::runtime_error>(testing::StrEq(GetParam().message)));
    // Even when the download throws, each begun transaction was ended.
    EXPECT_EQ(pcsc_double::countOf("SCardBeginTransaction"), pcsc_double::countOf("SCardEndTransaction"));
}

Bytes signatureAnswer(std::size_t size)
{
    // size bytes of 0x5A followed by the status word 90 00, so the answer looks successful and
    // only its length can fail the check.
    Bytes answer(size, 0x5A);
    answer.insert(answer.end(), {0x90, 0x00});
    return answer;
}

// Both signature cases answer the 64-byte request (Le 0x40), one with 63 bytes and one with 128.
// The last case answers the header read with five zero bytes, which is how an unwritten signing
// certificate appears.
INSTANTIATE_TEST_SUITE_P(
    Cards, G2DownloadFailure,
    testing::Values(
        FailureCase{"ShortSignature", {{{0x00, 0x2A, 0x9E, 0x9A, 0x40}, signatureAnswer(63)}},
                    "merlocard::esm::downloadESMEntrySigned(): Failed to download entry: Signature has unexpected "
                    "size. Expected 64, got 63"},
        FailureCase{"FirstGenerationSizedSignature", {{{0x00, 0x2A, 0x9E, 0x9A, 0x40}, signatureAnswer(128)}},
                    "merlocard::esm::downloadESMEntrySigned(): Failed to download entry: Signature has unexpected "
                    "size. Expected 64, got 128"},
        FailureCase{"SecondApplicationRefused", {{SELECT_TACHOGRAPH_G2, {0x6A, 0x88}}},
                    "zizu_rav_merlo::fs::selectApplet(): Failed to select Applet: Smartcard returned error (SW1: "
                    "0x6a, SW2: 0x88)"},
        FailureCase{"SecondApplicationLocked", {{SELECT_TACHOGRAPH_G2, {0x69, 0x82}}},
                    "zizu_rav_merlo::fs::selectApplet(): Failed to select Applet: Smartcard returned error (SW1: "
                    "0x69, SW2: 0x82)"},
        FailureCase{"MandatoryFileMissing", {{selectEF(0x0524), {0x6A, 0x82}}},
                    "zizu_rav_merlo::fs::selectEFUnderDF(): Failed to select EF: Smartcard returned error (SW1: "
                    "0x6a, SW2: 0x82, bytes: 6a82)"},
        FailureCase{"Version2FileLocked", {{selectEF(0x0528), {0x69, 0x82}}},
                    "zizu_rav_merlo::fs::selectEFUnderDF(): Failed to select EF: Smartcard returned error (SW1: "
                    "0x69, SW2: 0x82, bytes: 6982)"},
        FailureCase{"SigningCertificateUnwritten", {{{0x00, 0xB0, 0x00, 0x00, 0x05}, {0, 0, 0, 0, 0, 0x90, 0x00}}},
                    "merlocard::DriverCard::downloadESMData(): Failed to download the second-generation application: "
                    "EF c101 holds no certificate"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(G2Download, AnAbsentOptionalFileGivesNoRecordLineOrProgress)
{
    // Optional file 0528 is refused with the answer the other cases use for a missing file, and
    // the download must still complete.
    CardInReader reader(withForcedAnswers(g2Card(simcard::Profile::G2_V2), {{selectEF(0x0528), {0x6A, 0x82}}}));
    RecordingObserver observer;
    DriverCard card = openObserved(reader, observer);
    auto g2Files = expected::secondApplicationFiles(g2Card(simcard::Profile::G2_V2));
    // The expected files drop 0528, so the download, lines and progress are checked without it.
    std::erase_if(g2Files, [](const auto& file) { return file.fid == 0x0528; });

    const Bytes file = card.downloadESMData();

    testsupport::expectDownloadOf(file, reader.card(), testsupport::completeDownload(true), g2Files);
    EXPECT_THAT(observer.startedLines(), testing::Not(HasSubstr("0x0528")));
    // 16 done marks from the first application, as these tests count them, plus one per remaining
    // second-generation file.
    EXPECT_EQ(observer.done.size(), 16 + g2Files.size());
}

TEST(G2Download, FilesStartAfterTheSelectionAndAreDoneAfterTheFile)
{
    CardInReader reader(g2Card(simcard::Profile::G2_V2));
    RecordingObserver observer;
    DriverCard card = openObserved(reader, observer);
    std::vector<std::string> lines;
    // Snapshots the started lines at each done mark, to compare what had been started when each
    // file finished.
    observer.onDone = [&] { lines.push_back(observer.startedLines()); };
    card.downloadESMData();
    const auto g2Files = expected::secondApplicationFiles(g2Card(simcard::Profile::G2_V2));
    ASSERT_EQ(lines.size(), 16 + g2Files.size());
    const std::string g1Lines = expected::firstApplicationLines(reader.card());
    // Entry 16 + i is the snapshot taken when the i-th second-generation file is done, after the
    // first application's 16 marks.
    for (std::size_t i = 0; i < g2Files.size(); ++i) {
        // At each file done exactly the files done so far have been started.
        EXPECT_EQ(lines[16 + i], g1Lines
                                     + expected::secondApplicationLines(
                                         reader.card(), {g2Files.begin(), g2Files.begin() + static_cast<long>(i + 1)}));
    }
}

std::uint32_t storedSeconds(const Bytes& stamp)
{
    // Big-endian four-byte seconds: {0x00, 0x00, 0x01, 0x00} gives 256. at() throws if the stamp
    // is shorter than four bytes.
    return std::uint32_t{stamp.at(0)} << 24 | stamp.at(1) << 16 | stamp.at(2) << 8 | stamp.at(3);
}

TEST(G2LastDownloadTime, IsWrittenIntoBothApplicationsEachSelectedFirst)
{
    CardInReader reader(g2Card(simcard::Profile::G2_V1));
    RecordingObserver observer;
    DriverCard card = openObserved(reader, observer);
    const std::size_t opening = commandsSent().size();
    // Floored because the card stores whole seconds; without flooring, a stamp written within this
    // same second could compare below the start time.
    const auto before = floor<seconds>(system_clock::now());
    card.updateLastDownloadTime();
    const auto after = system_clock::now();

    const Bytes& g1Stamp = reader.card().fileContent(0x050E);
    const Bytes& g2Stamp = reader.card().g2FileContent(0x050E);
    // Both applications must receive the same stamp.
    EXPECT_EQ(g1Stamp, g2Stamp);
    const auto written = system_clock::time_point{seconds{storedSeconds(g1Stamp)}};
    EXPECT_GE(written, before);
    EXPECT_LE(written, after);
    // The update the tests expect: a four-byte write at offset zero carrying the stamp.
    Bytes update{0x00, 0xD6, 0x00, 0x00, 0x04};
    update.insert(update.end(), g1Stamp.begin(), g1Stamp.end());
    const auto commands = commandsSent();
    // Only the commands sent after opening: each application is selected, then its 050E file, then
    // the write, the first application before the second.
    EXPECT_THAT(std::vector<Bytes>(commands.begin() + static_cast<long>(opening), commands.end()),
                testing::ElementsAre(SELECT_TACHOGRAPH, selectEF(0x050E), update, SELECT_TACHOGRAPH_G2,
                                     selectEF(0x050E), update));
    EXPECT_THAT(observer.stamps, testing::ElementsAre(merlocard::Application::FIRST_GENERATION,
                                                      merlocard::Application::SECOND_GENERATION));
}

TEST(G2LastDownloadTime, FailsWhenTheSecondApplicationIsRefusedAfterTheFirstIsStamped)
{
    CardInReader reader(withForcedAnswers(g2Card(simcard::Profile::G2_V1), {{SELECT_TACHOGRAPH_G2, {0x6A, 0x88}}}));
    RecordingObserver observer;
    DriverCard card = openObserved(reader, observer);
    const Bytes g1Before = reader.card().fileContent(0x050E);
    const Bytes g2Before = reader.card().g2FileContent(0x050E);
    EXPECT_THROW(card.updateLastDownloadTime(), std::runtime_error);
    EXPECT_THAT(observer.stamps, testing::ElementsAre(merlocard::Application::FIRST_GENERATION));
    // The first application is stamped before the second application is refused, and the failure
    // leaves that stamp in place while the second's stays as it was.
    EXPECT_NE(reader.card().fileContent(0x050E), g1Before);
    EXPECT_EQ(reader.card().g2FileContent(0x050E), g2Before);
}

TEST(G2Operations, EachSelectsItsApplicationAfterASecondGenerationDownload)
{
    CardInReader reader(g2Card(simcard::Profile::G2_V2));
    DriverCard card = openQuietly(reader);
    card.downloadESMData();
    // The second-generation application is now the current one; its identification must not be read.
    const auto id = card.downloadDriverID();
    const Bytes& identification = reader.card().fileContent(0x0520);
    // The card number is bytes 1 to 16 of the first application's identification file, which shows
    // the first application was selected again after the download.
    EXPECT_EQ(id.getCardNum(), std::string(identification.begin() + 1, identification.begin() + 17));
    EXPECT_EQ(card.downloadLastDownloadTime(),
              system_clock::time_point{seconds{storedSeconds(reader.card().fileContent(0x050E))}});
    // A second download after those reads still yields the complete file.
    const Bytes again = card.downloadESMData();
    testsupport::expectDownloadOf(again, reader.card(), testsupport::completeDownload(true),
                                  expected::secondApplicationFiles(g2Card(simcard::Profile::G2_V2)));
}

} // namespace

// --verify on downloads made to pass for what they are not, over the card profiles: each gets its exit status and
// one line that says in plain words what is wrong. Each case's status and line are kept as the test's properties
// "exit_status" and "verify_line".
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CardDownload.h"
#include "CardIdentity.h"
#include "Files.h"
#include "ScratchDirectory.h"
#include "cli/downloadTool.h"
#include "support/ConsoleCapture.h"

namespace {

using testing::HasSubstr;
using testing::StartsWith;
using testfiles::ScratchDirectory;
using Bytes = std::vector<std::uint8_t>;
using Records = std::vector<carddownload::Record>;
namespace fs = std::filesystem;

// Data appendices of the two generations; each signature record uses the appendix one above.
constexpr std::uint8_t G1_DATA = 0x00;
constexpr std::uint8_t G2_DATA = 0x02;
// Card number of the second card whose G2 records are mixed in.
const std::string OTHER_CARD_NUMBER = "D000009876543201";

// A card profile for the tamper cases to run on: a name for the test, the profile, the curve, and
// whether a link certificate is present.
struct Card {
    std::string name;
    simcard::Profile profile;
    simcard::Curve curve;
    simcard::LinkCertificate link;
};

simcard::Options optionsOf(const Card& card)
{
    simcard::Options options;
    options.profile = card.profile;
    options.curve = card.curve;
    options.link = card.link;
    return options;
}

// Signing G1 0x0501 is on by default here; the unsigned case passes {} and expects a note that
// 0x0501 is not signed.
Records downloadOf(const simcard::Options& options, carddownload::Layout layout = {.signGen1ApplicationIdentification = true})
{
    simcard::SimulatedDriverCard simulated(options);
    return carddownload::downloadRecords(simulated, layout);
}

// Returns the first record with that fid and appendix; the record must exist.
carddownload::Record& recordOf(Records& records, std::uint16_t fid, std::uint8_t appendix)
{
    return *std::ranges::find_if(records, [&](const auto& r) { return r.fid == fid && r.appendix == appendix; });
}

void PrintTo(const Card& card, std::ostream* out)
{
    *out << card.name;
}

// Swaps the values of 0x0502 and 0x0503 in the data records and in their signature records
// (appendix + 1). Each signature still travels with the bytes it signed and only the tags are
// wrong, so the tool has to notice from the content under each tag.
void relabel(Records& records, std::uint8_t dataAppendix)
{
    for (const std::uint8_t appendix : {dataAppendix, static_cast<std::uint8_t>(dataAppendix + 1)}) {
        std::swap(recordOf(records, 0x0502, appendix).value, recordOf(records, 0x0503, appendix).value);
    }
}

// G1 records (appendix below 0x02) come from the card and G2 records from an otherwise identical
// card numbered OTHER_CARD_NUMBER. Each half is signed by its own card, so only comparing the two
// applications reveals the mix.
Records mixedWithAnotherCard(const Card& card)
{
    simcard::Options other = optionsOf(card);
    other.cardNumber = OTHER_CARD_NUMBER;
    Records mixed;
    std::ranges::copy_if(downloadOf(optionsOf(card)), std::back_inserter(mixed),
                         [](const auto& record) { return record.appendix < G2_DATA; });
    std::ranges::copy_if(downloadOf(other), std::back_inserter(mixed),
                         [](const auto& record) { return record.appendix >= G2_DATA; });
    return mixed;
}

// The CA certificate's authority is the root's key identifier, found where it stands in the certificate; a card
// without a link certificate, whose CA certificate the root signed.
Records withCaAuthorityDamaged(const Card& card)
{
    // Without a link certificate the root signed the CA certificate directly, so its authority
    // holds the root's identifier.
    simcard::Options options = optionsOf(card);
    options.link = simcard::LinkCertificate::ABSENT;
    Records records = downloadOf(options);
    // The identifier sought is the base G2 root id with byte 4 raised by the curve's enumerator
    // value plus one. search finds those bytes in the certificate and the last of them gets its
    // low bit flipped, so the authority names no installed root.
    auto root = simcard::identity::G2_ROOT_KEY_ID;
    root[4] = static_cast<std::uint8_t>(root[4] + static_cast<int>(card.curve) + 1);
    Bytes& certificate = recordOf(records, 0xC108, G2_DATA).value;
    std::ranges::search(certificate, root).back() ^= 0x01;
    return records;
}

// One way of forging a file and what --verify must answer: the status, how the line starts after
// the file name, and words that must come later in it.
struct TamperCase {
    std::string name;
    std::function<Records(const Card&)> file;
    int status;
    std::string start; // of the line after the file's name
    std::string words; // further on in the line
};

void PrintTo(const TamperCase& tamper, std::ostream* out)
{
    *out << tamper.name;
}

// Each case runs on each card, so the parameter is a (TamperCase, Card) pair.
class TamperedFileTest : public testing::TestWithParam<std::tuple<TamperCase, Card>> {};

TEST_P(TamperedFileTest, getsItsStatusAndLine)
{
    const auto& [tamper, card] = GetParam();
    const ScratchDirectory scratch("verify-tampered");
    const fs::path file = scratch.path() / "download.ddd";
    testfiles::writeBytes(file, carddownload::fileOf(tamper.file(card)));

    const testsupport::ConsoleCapture console;
    // Only the test roots count, so each status depends on the file alone.
    const int status =
        runDownloadTool({"--roots", TOOL_TEST_ROOTS_DIR, "--no-system-roots", "--verify", file.string()});

    const std::string line = console.outText();
    RecordProperty("exit_status", status);
    // Drops the file name and ": " so the recorded line reads the same whatever the scratch path
    // is.
    RecordProperty("verify_line", line.substr(file.string().size() + 2));
    EXPECT_EQ(status, tamper.status) << line;
    EXPECT_THAT(line, StartsWith(file.string() + ": " + tamper.start));
    EXPECT_THAT(line, HasSubstr(tamper.words));
    // Exactly one newline: however many records are wrong, the whole verdict is one line.
    EXPECT_EQ(std::ranges::count(line, '\n'), 1);
}

// The G1 card has no link certificate; the two G2 cards carry one, on different curves.
const Card G1{"G1", simcard::Profile::G1, simcard::Curve::NIST_P256, simcard::LinkCertificate::ABSENT};
const Card G2V1{"G2V1NistP256", simcard::Profile::G2_V1, simcard::Curve::NIST_P256, simcard::LinkCertificate::PRESENT};
const Card G2V2{"G2V2BrainpoolP384", simcard::Profile::G2_V2, simcard::Curve::BRAINPOOL_P384,
                simcard::LinkCertificate::PRESENT};

// Runs on all three cards; the G2 downloads carry G1 records too, so each can be relabelled.
const TamperCase G1_RELABELLED{"G1Relabelled",
                               [](const Card& card) {
                                   Records records = downloadOf(optionsOf(card));
                                   relabel(records, G1_DATA);
                                   return records;
                               },
                               3, "failed: G1 0x0502: not the file its tag names: relabelled or resized (1152 bytes",
                               "; G1 0x0503: not the file its tag names: relabelled or resized (1728 bytes"};

// The plain download with G1 0x0501 signed verifies with status 0 and the full facts.
const TamperCase SIGNED_G1_APPLICATION_IDENTIFICATION{
    "G1ApplicationIdentificationSigned", [](const Card& card) { return downloadOf(optionsOf(card)); }, 0,
    "verified: ", "; certificates: G1 0xc108 valid until "};

// Without that signature the file still verifies, but the line carries a note that the tags alone
// decide which file is which.
const TamperCase UNSIGNED_G1_APPLICATION_IDENTIFICATION{
    "G1ApplicationIdentificationUnsigned", [](const Card& card) { return downloadOf(optionsOf(card), {}); }, 0,
    "verified: ",
    "; note: G1: 0x0501 is not signed (a download made before it was, or a card that refused to sign it): which "
    "file is which rests on their tags alone"};

INSTANTIATE_TEST_SUITE_P(
    FirstGeneration, TamperedFileTest,
    testing::Combine(testing::Values(G1_RELABELLED, SIGNED_G1_APPLICATION_IDENTIFICATION,
                                     UNSIGNED_G1_APPLICATION_IDENTIFICATION),
                     testing::Values(G1, G2V1, G2V2)),
    [](const auto& info) { return std::get<0>(info.param).name + std::get<1>(info.param).name; });

// The same words serve both ways a chain fails to reach an installed root.
const std::string NOT_VERIFIED_WORDS = " not installed: G2 not verified; either a new European root, to install with "
                                       "--roots DIR or in /etc/driver-card-download/roots/, or a damaged CA certificate";

// These cases alter G2 records, so they run only on the two G2 cards.
INSTANTIATE_TEST_SUITE_P(
    SecondGeneration, TamperedFileTest,
    testing::Combine(
        testing::Values(
            TamperCase{"G2Relabelled",
                       [](const Card& card) {
                           Records records = downloadOf(optionsOf(card));
                           relabel(records, G2_DATA);
                           return records;
                       },
                       3, "failed: G2 0x0502: not the file its tag names: relabelled or resized (1152 bytes",
                       "; G2 0x0503: not the file its tag names: relabelled or resized (3168 bytes"},
            TamperCase{"TwoCards", mixedWithAnotherCard, 3,
                       "failed: G2 0x0520: the two applications are of different cards (card ",
                       " in G1, card " + OTHER_CARD_NUMBER + " in G2)"},
            TamperCase{"CaAuthorityDamaged", withCaAuthorityDamaged, 3, "not verified: G2 0xc108: root ",
                       NOT_VERIFIED_WORDS},
            TamperCase{"LinkCertificateDropped",
                       [](const Card& card) {
                           Records records = downloadOf(optionsOf(card));
                           // Removing every 0xC109 record, the link certificate by this case's
                           // name, leaves G2 0xc108 without a chain to an installed root. It is
                           // reported in the same words as a damaged CA authority.
                           std::erase_if(records, [](const auto& record) { return record.fid == 0xC109; });
                           return records;
                       },
                       3, "not verified: G2 0xc108: root ", NOT_VERIFIED_WORDS}),
        testing::Values(G2V1, G2V2)),
    [](const auto& info) { return std::get<0>(info.param).name + std::get<1>(info.param).name; });

} // namespace

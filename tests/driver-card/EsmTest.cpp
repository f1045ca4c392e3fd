/*
 * Tests the ESM download helpers against a simulated driver card. createTLV puts a five-byte
 * header before a value: file id, 0 for content or 1 for signature, then a big-endian two-byte
 * length. A download selects the file and reads it; a signed one also hashes it before the read
 * and signs it after. The DownloadEntry fixture connects, opens a transaction and selects the
 * tachograph application; derived fixtures swap in a lenient card, a card removed after one
 * command, or forced answers.
 */
#include <cstdint>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EF.h"
#include "Error.h"
#include "esm.h"
#include "fs.h"
#include "support/CardInReader.h"
#include "support/DownloadCheck.h"

namespace {

using namespace merlocard;
using testing::ElementsAre;
using testing::StrEq;
using testing::ThrowsMessage;
using testsupport::Bytes;
using testsupport::CardInReader;
using testsupport::commandsSent;
using testsupport::commandsStartingWith;

struct TlvCase {
    std::string name;
    Bytes fid;
    Bytes data;
    bool isSignature;
    Bytes expectedStart; // tag and length
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const TlvCase& c, std::ostream* os)
{
    *os << c.name;
}

class CreateTLV : public testing::TestWithParam<TlvCase> {};

TEST_P(CreateTLV, WritesTagLengthAndValue)
{
    const auto& c = GetParam();
    const Bytes record = esm::createTLV(c.fid, c.data, c.isSignature);
    // A value of n bytes always yields n + 5 bytes.
    ASSERT_EQ(record.size(), 5 + c.data.size());
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 5), c.expectedStart);
    EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), record.begin() + 5));
}

// 13780 is 0x35D4, using both length bytes; 65535 (0xFFFF) is the most they hold. The signature's
// 128 is 0x80.
INSTANTIATE_TEST_SUITE_P(
    Edges, CreateTLV,
    testing::Values(TlvCase{"Content", {0x05, 0x20}, {0xAB, 0xCD}, false, {0x05, 0x20, 0x00, 0x00, 0x02}},
                    TlvCase{"Signature", {0x05, 0x20}, Bytes(128, 0x5A), true, {0x05, 0x20, 0x01, 0x00, 0x80}},
                    TlvCase{"EmptyValue", {0x05, 0x02}, {}, false, {0x05, 0x02, 0x00, 0x00, 0x00}},
                    TlvCase{"LengthNeedsBothBytes", {0x05, 0x04}, Bytes(13780, 1), false,
                            {0x05, 0x04, 0x00, 0x35, 0xD4}},
                    TlvCase{"LargestValue", {0xC1, 0x00}, Bytes(65535, 7), false, {0xC1, 0x00, 0x00, 0xFF, 0xFF}}),
    [](const testing::TestParamInfo<TlvCase>& info) { return info.param.name; });

TEST(CreateTLVLimit, RefusesAValueThatTheLengthCannotHold)
{
    // 65536 is 0x10000 and does not fit in two length bytes.
    EXPECT_THAT([] { esm::createTLV({0x05, 0x04}, Bytes(65536, 0), false); },
                ThrowsMessage<std::runtime_error>(
                    StrEq("merlocard::esm::createTLV(): Cannot write length of data: too large")));
}

// A connection with a transaction open and the tachograph application selected.
class DownloadEntry : public testing::Test {
protected:
    explicit DownloadEntry(simcard::Options options = {})
        : reader(std::move(options)),
          card(reader.connect()),
          guard(card->beginTransaction())
    {
        // Runs before every test body, so each download starts with the application as current DF.
        zizu_rav_merlo::fs::selectAppletOrDF(*card, TACHO_APP, guard);
    }

    // Commands sent since the application was selected.
    std::vector<Bytes> entryCommands() const
    {
        // The first recorded command is the selection sent by the constructor; skipping it leaves
        // only the commands under test.
        auto all = commandsSent();
        return {all.begin() + 1, all.end()};
    }

    const simcard::SimulatedDriverCard& simulated() { return reader.card(); }

    // Members are built in declaration order, reader before connection before transaction, and
    // destroyed in reverse, so the guard ends first.
    CardInReader reader;
    std::unique_ptr<zizu_rav::SmartCard> card;
    zizu_rav::SmartCard::TransactionGuard guard;
};

TEST_F(DownloadEntry, SignedGivesTheContentAndTheCardsSignatureOverIt)
{
    const Bytes records = esm::downloadESMEntrySigned(*card, guard, EF::IDENTIFICATION.fid, 143);
    testsupport::expectDownloadOf(records, simulated(), {{0x0520, true}});
    // Hashing precedes the read binary of 0x8F = 143 bytes, and the signature command asks for
    // 0x80 = 128 bytes.
    EXPECT_THAT(entryCommands(), ElementsAre(testsupport::selectEF(0x0520), testsupport::PERFORM_HASH,
                                             (Bytes{0x00, 0xB0, 0x00, 0x00, 0x8F}),
                                             (Bytes{0x00, 0x2A, 0x9E, 0x9A, 0x80})));
}

TEST_F(DownloadEntry, UnsignedGivesOnlyTheContent)
{
    const Bytes records = esm::downloadESMEntryUnsigned(*card, guard, EF::CARD_CERT.fid, 194);
    testsupport::expectDownloadOf(records, simulated(), {{0xC100, false}});
    // With no signature wanted, no hash command is sent at all.
    EXPECT_EQ(commandsStartingWith(testsupport::PERFORM_HASH), 0u);
}

TEST_F(DownloadEntry, UnsignedPassesARefusedSelectionOn)
{
    // The card answers the select of 0x0599 with 6A82. The selection's own error reaches the
    // caller unwrapped, and no read follows.
    EXPECT_THAT([&] { esm::downloadESMEntryUnsigned(*card, guard, {0x05, 0x99}, 10); },
                ThrowsMessage<std::runtime_error>(
                    StrEq("zizu_rav_merlo::fs::selectEFUnderDF(): Failed to select EF: "
                          "Smartcard returned error (SW1: 0x6a, SW2: 0x82, bytes: 6a82)")));
    EXPECT_EQ(commandsStartingWith(testsupport::READ_BINARY_HEADER), 0u);
}

TEST_F(DownloadEntry, ToleratedSelectionRefusedByACompliantCardStoresNothingAndReadsNothing)
{
    // The default card refuses both selections, and the tolerant download returns empty records;
    // only the two selects are sent.
    for (const auto* masterFile : {&EF::ICC_DATA, &EF::IC_DATA}) {
        EXPECT_TRUE(esm::downloadESMEntryUnsignedIgnoreEFSelectError(*card, guard, masterFile->fid, masterFile->length)
                        .empty());
    }
    EXPECT_THAT(entryCommands(), ElementsAre(testsupport::selectEF(0x0002), testsupport::selectEF(0x0005)));
}

class LenientCardEntry : public DownloadEntry {
protected:
    LenientCardEntry()
        : DownloadEntry(testsupport::lenientCard())
    {
    }
};

TEST_F(LenientCardEntry, ToleratedSelectionAcceptedGivesTheContent)
{
    // 25 and 8 are the lengths read. Joining the results lets one check cover both unsigned
    // records in order.
    Bytes records = esm::downloadESMEntryUnsignedIgnoreEFSelectError(*card, guard, EF::ICC_DATA.fid, 25);
    const Bytes ic = esm::downloadESMEntryUnsignedIgnoreEFSelectError(*card, guard, EF::IC_DATA.fid, 8);
    records.insert(records.end(), ic.begin(), ic.end());
    testsupport::expectDownloadOf(records, simulated(), {{0x0002, false}, {0x0005, false}});
}

class RemovedCardEntry : public DownloadEntry {
protected:
    // The application selection is the one command the card still answers.
    RemovedCardEntry()
        : DownloadEntry(testsupport::cardRemovedAfter(1))
    {
    }
};

TEST_F(RemovedCardEntry, ToleratedSelectionStillReportsACardThatIsGone)
{
    // A removed card still throws, even in the variant that tolerates a refused selection.
    EXPECT_THROW(esm::downloadESMEntryUnsignedIgnoreEFSelectError(*card, guard, EF::ICC_DATA.fid, 25),
                 zizu_rav::ScardCardRemovedError);
}

struct SigningFailure {
    std::string name;
    simcard::ForcedAnswer forced;
    std::string message;
    std::size_t readsSent;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const SigningFailure& c, std::ostream* os)
{
    *os << c.name;
}

class SignedEntryFailure : public DownloadEntry, public testing::WithParamInterface<SigningFailure> {
protected:
    // GetParam works in the constructor, so the forced answer is set before the connection exists.
    SignedEntryFailure()
        : DownloadEntry(testsupport::cardWithForcedAnswers({GetParam().forced}))
    {
    }
};

TEST_P(SignedEntryFailure, FailsWithTheCardsAnswerInTheMessage)
{
    EXPECT_THAT([&] { esm::downloadESMEntrySigned(*card, guard, EF::IDENTIFICATION.fid, 143); },
                ThrowsMessage<std::runtime_error>(StrEq(GetParam().message)));
    // A refused hash comes before any read (0 reads); signing failures come after the single read.
    EXPECT_EQ(commandsStartingWith(testsupport::READ_BINARY_HEADER), GetParam().readsSent);
}

// Data followed by status 9000, so only the signature's length is wrong.
Bytes answerWithData(std::size_t size)
{
    Bytes answer(size, 0x3C);
    answer.push_back(0x90);
    answer.push_back(0x00);
    return answer;
}

const std::string FAILED = "merlocard::esm::downloadESMEntrySigned(): Failed to download entry: ";

// Status 63C1 is refused though a warning, and the message shows every reply byte, data included.
// The signature must be exactly 128 bytes.
INSTANTIATE_TEST_SUITE_P(
    CardAnswers, SignedEntryFailure,
    testing::Values(
        SigningFailure{"HashRefused",
                       {testsupport::PERFORM_HASH, {0x6A, 0x82}},
                       FAILED + "Card did not accept hashing command (SW1: 0x6a, SW2: 0x82, bytes: 6a82)",
                       0},
        SigningFailure{"HashWarningWithData",
                       {testsupport::PERFORM_HASH, {0x01, 0xFE, 0x63, 0xC1}},
                       FAILED + "Card did not accept hashing command (SW1: 0x63, SW2: 0xc1, bytes: 01fe63c1)",
                       0},
        SigningFailure{"SigningRefused",
                       {testsupport::COMPUTE_SIGNATURE, {0x69, 0x85}},
                       FAILED + "Failed to sign (SW1: 0x69, SW2: 0x85, bytes: 6985)",
                       1},
        SigningFailure{"SignatureOf127Bytes",
                       {testsupport::COMPUTE_SIGNATURE, answerWithData(127)},
                       FAILED + "Signature has unexpected size. Expected 128, got 127",
                       1},
        SigningFailure{"SignatureOf256Bytes",
                       {testsupport::COMPUTE_SIGNATURE, answerWithData(256)},
                       FAILED + "Signature has unexpected size. Expected 128, got 256",
                       1}),
    [](const testing::TestParamInfo<SigningFailure>& info) { return info.param.name; });

} // namespace

/*
 * Tests how the second-generation chain check in verifyDownload uses a link certificate (record
 * C109) to reach a member-state certificate issued by a new root. The only trust anchor given is
 * the old root, unless a test says otherwise. Each test builds a Gen2Card, may change its keys or
 * content, and checks the chain error text and how many file signatures are reported valid.
 * Damaged-link cases run as a parameterised suite: each case applies one change to a linked card
 * and names a substring the error must contain.
 */
#include "Gen2TestPki.h"

#include "ddd/Verification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace ddd::test {
namespace {

// Passed where verifyDownload takes a first-generation root; every record from Gen2Card is of a
// second-generation appendix.
const PublicKey NO_GEN1_ROOT{};

// Builds a single trust anchor from the given certificate, so only that root can start the chain.
Verification verifyAgainst(const std::vector<Record>& records, const Bytes& anchorCertificate)
{
    return verifyDownload(records, NO_GEN1_ROOT, {{Gen2TrustAnchor::fromCertificate(anchorCertificate)}});
}

// Takes the records by value so the caller's vector is untouched, and drops every record with the
// fid, whatever its appendix.
std::vector<Record> withoutRecord(std::vector<Record> records, std::uint16_t fid)
{
    std::erase_if(records, [fid](const Record& record) { return record.fid == fid; });
    return records;
}

bool everySignatureHolds(const Verification& verification)
{
    // Gen2Card::records signs three files, so a fully valid download has exactly three true
    // entries.
    return std::ranges::count(verification.signatureValid, std::optional(true)) == 3;
}

class Gen2LinkedRoot : public ::testing::TestWithParam<TestCurve> {};

// The card's member-state certificate is issued by the new root, but only the old root is an
// anchor. With C109 present the chain goes old root, link, member state. Without it, the
// member-state authority (NEW_ROOT_REFERENCE in hex) matches nothing, and no signature counts.
TEST_P(Gen2LinkedRoot, VerifiesThroughTheLinkOnly)
{
    Gen2Card card;
    card.linkToNewRoot(GetParam());

    const Verification linked = verifyAgainst(card.records(), card.rootCertificate);
    EXPECT_TRUE(linked.gen2ChainValid()) << linked.gen2ChainError;
    EXPECT_TRUE(everySignatureHolds(linked));

    const Verification unlinked = verifyAgainst(withoutRecord(card.records(), 0xC109), card.rootCertificate);
    EXPECT_EQ(unlinked.gen2ChainError,
              "member-state certificate: no trust anchor for its authority fd4543200200ff01 and no link certificate");
    EXPECT_EQ(std::ranges::count(unlinked.signatureValid, std::optional(true)), 0);
}

// A self-signed new-root certificate, made from the link content with authority set to holder,
// serves as the anchor directly, so C109 can be dropped.
TEST_P(Gen2LinkedRoot, NewRootAsAnchorNeedsNoLink)
{
    Gen2Card card;
    card.linkToNewRoot(GetParam());
    CertificateContent newRoot = card.linkContent;
    newRoot.authority = newRoot.holder;
    const Bytes newRootCertificate = certificateOf(newRoot, *card.newRootKey, *card.newRootKey);

    const Verification verification = verifyAgainst(withoutRecord(card.records(), 0xC109), newRootCertificate);
    EXPECT_TRUE(verification.gen2ChainValid()) << verification.gen2ChainError;
    EXPECT_TRUE(everySignatureHolds(verification));
}

// The old root stays on the default NIST P-256; only the new root's curve varies. Tests are named
// by the curve's label.
INSTANTIATE_TEST_SUITE_P(NewRootCurves, Gen2LinkedRoot,
                         ::testing::Values(TestCurve::NIST_P256, TestCurve::NIST_P384, TestCurve::BRAINPOOL_P512),
                         [](const auto& info) { return factsOf(info.param).label; });

// A default card has no new root, so its member-state authority is the anchor itself. A 204-byte
// all-zero C109 put after C101 and C108 must be skipped without being parsed.
TEST(Gen2Link, UnwrittenLinkIsNotLookedAtWhenAnAnchorIssuedTheMemberState)
{
    const Gen2Card card;
    auto records = card.records();
    records.insert(records.begin() + 2, Record{0xC109, Appendix::GEN2_DATA, Bytes(204, 0x00)});

    const Verification verification = verifyAgainst(records, card.rootCertificate);
    EXPECT_TRUE(verification.gen2ChainValid()) << verification.gen2ChainError;
    EXPECT_TRUE(everySignatureHolds(verification));
}

// damage changes a linked card before verification; reason must appear in gen2ChainError.
struct LinkDamage {
    std::string name;
    std::function<void(Gen2Card&)> damage;
    std::string reason;
};

// Lets gtest print a case by its name, since the struct holds a std::function.
void PrintTo(const LinkDamage& damage, std::ostream* out)
{
    *out << damage.name;
}

std::uint32_t secondsFromNow(std::chrono::hours offset)
{
    return static_cast<std::uint32_t>(
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() + offset).time_since_epoch().count());
}

class Gen2BrokenLink : public ::testing::TestWithParam<LinkDamage> {};

// Every case starts from a card linked to a NIST P-384 new root and expects no file signature to
// count as valid.
TEST_P(Gen2BrokenLink, FailsTheChain)
{
    Gen2Card card;
    card.linkToNewRoot(TestCurve::NIST_P384);
    GetParam().damage(card);
    const Verification verification = verifyAgainst(card.records(), card.rootCertificate);

    EXPECT_NE(verification.gen2ChainError.find(GetParam().reason), std::string::npos) << verification.gen2ChainError;
    EXPECT_EQ(std::ranges::count(verification.signatureValid, std::optional(true)), 0);
    EXPECT_FALSE(verification.allValid());
}

INSTANTIATE_TEST_SUITE_P(
    Links, Gen2BrokenLink,
    ::testing::Values(
        LinkDamage{"SignedByAnotherKey",
                   [](Gen2Card& card) {
                       // The old root is also P-256, so the signature has the expected size and
                       // fails only when it is verified.
                       const TestKey impostor(TestCurve::NIST_P256);
                       card.linkCertificate = certificateOf(card.linkContent, *card.newRootKey, impostor);
                   },
                   "link certificate: signature does not verify with the key of the trust anchor"},
        LinkDamage{"OfMemberStateType",
                   [](Gen2Card& card) {
                       // issue() re-signs every certificate, so only the type is wrong and every
                       // signature still holds.
                       card.linkContent.equipmentType = MEMBER_STATE_TYPE;
                       card.issue();
                   },
                   "link certificate: equipment type 0e, expected 0d"},
        LinkDamage{"ForAnotherRoot",
                   [](Gen2Card& card) {
                       // Changes the link holder from fd4543200200ff01 to fd4543200300ff01. The
                       // member-state authority was copied earlier and keeps the old value.
                       card.linkContent.holder[4] = 0x03;
                       card.issue();
                   },
                   "member-state certificate: neither a trust anchor nor the link certificate (fd4543200300ff01) is "
                   "its authority fd4543200200ff01"},
        LinkDamage{"FromAnUnknownRoot",
                   [](Gen2Card& card) {
                       // Turns the link authority into fd4543200500ff01, which no anchor holds.
                       card.linkContent.authority[4] = 0x05;
                       card.issue();
                   },
                   "link certificate: no trust anchor for its authority fd4543200500ff01"},
        LinkDamage{"Expired",
                   [](Gen2Card& card) {
                       // An expiration one hour in the past.
                       card.linkContent.expiration = secondsFromNow(-std::chrono::hours(1));
                       card.issue();
                   },
                   "link certificate: not valid at"},
        LinkDamage{"Unwritten", [](Gen2Card& card) { card.linkCertificate = Bytes(266, 0x00); },
                   "link certificate: expected tag 7f21, found 00"},
        LinkDamage{"MemberStateSignedByTheOldRoot",
                   [](Gen2Card& card) {
                       // Signed with the old root's P-256 key, giving 2 × 32 = 64 bytes, while the
                       // new P-384 root expects 2 × 48 = 96.
                       card.memberStateCertificate =
                           certificateOf(card.memberStateContent, card.memberStateKey, card.rootKey);
                   },
                   "member-state certificate: signature of 64 bytes, the root's curve NIST P-384 makes 96"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace ddd::test

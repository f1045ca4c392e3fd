/*
 * Tests the second-generation half of verifyDownload on downloads from Gen2Card. Gen2Card builds
 * root, member-state and Card_Sign certificates and signed records from content the tests can
 * edit. A valid download must give a valid chain and three valid signatures on every curve mix.
 * Damage to one record must break that record's signature alone. Damage to any certificate must
 * break the chain, with a message naming the fault, and every signature with it. Further tests
 * cover missing or duplicate certificate records, absent anchors, the reference time, choice of
 * anchor and files with no second-generation records.
 */
#include "Gen2TestPki.h"

#include "ddd/Verification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace ddd::test {
namespace {

using std::chrono::hours;

// The first-generation half is not under test here: it fails for want of records.
const PublicKey NO_GEN1_ROOT{};

// A single trust anchor taken from the given root certificate. referenceTime is left as is, which
// the reference-time test shows means now.
Gen2Trust trustIn(const Bytes& rootCertificate)
{
    return {{Gen2TrustAnchor::fromCertificate(rootCertificate)}};
}

// Checks the records against the card's own root; the first-generation half gets an empty key.
Verification verify(const std::vector<Record>& records, const Gen2Card& card)
{
    return verifyDownload(records, NO_GEN1_ROOT, trustIn(card.rootCertificate));
}

// Position of the first record with this file identifier and appendix. Throws when there is none,
// so a case naming a wrong record fails instead of damaging another.
std::size_t indexOf(const std::vector<Record>& records, std::uint16_t fid, Appendix appendix)
{
    const auto found = std::ranges::find_if(
        records, [&](const Record& record) { return record.fid == fid && record.appendix == appendix; });
    if (found == records.end()) {
        throw std::runtime_error("no such record");
    }
    return static_cast<std::size_t>(found - records.begin());
}

// Signature entries of 03 records in file order; nothing else may carry one.
std::vector<bool> gen2SignatureResults(const std::vector<Record>& records, const Verification& verification)
{
    std::vector<bool> results;
    for (std::size_t index = 0; index < records.size(); ++index) {
        const bool isSignature = records[index].appendix == Appendix::GEN2_SIGNATURE;
        // signatureValid must have an entry exactly at the 03 records. A missing entry is reported
        // here and then counted as false.
        EXPECT_EQ(verification.signatureValid[index].has_value(), isSignature) << "record " << index;
        if (isSignature) {
            results.push_back(verification.signatureValid[index].value_or(false));
        }
    }
    return results;
}

// Unix seconds of now plus offset, floored to whole seconds and cast to the 32-bit width of the
// certificate dates. A negative offset gives a past time.
std::uint32_t secondsFromNow(hours offset)
{
    return static_cast<std::uint32_t>(
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() + offset).time_since_epoch().count());
}

class Gen2ValidDownload : public ::testing::TestWithParam<Gen2Card::Curves> {};

TEST_P(Gen2ValidDownload, VerifiesChainAndEverySignature)
{
    // Curves are given in the order root, member state, card, as the instance names show.
    const Gen2Card card(GetParam());
    const auto records = card.records();
    const Verification verification = verify(records, card);

    EXPECT_TRUE(verification.hasGen2Block);
    EXPECT_TRUE(verification.gen2ChainValid()) << verification.gen2ChainError;
    // The card's records contain three 03 records, which the damage table places as 0501, 0520 and
    // 0504 at positions 0, 1 and 2.
    EXPECT_EQ(gen2SignatureResults(records, verification), std::vector<bool>(3, true));
}

// The later mixes put different curves at the three levels, so a certificate is signed with a key
// of another curve than its own.
INSTANTIATE_TEST_SUITE_P(
    Curves, Gen2ValidDownload,
    ::testing::Values(Gen2Card::Curves{TestCurve::NIST_P256, TestCurve::NIST_P256, TestCurve::NIST_P256},
                      Gen2Card::Curves{TestCurve::BRAINPOOL_P256, TestCurve::BRAINPOOL_P256, TestCurve::BRAINPOOL_P256},
                      Gen2Card::Curves{TestCurve::BRAINPOOL_P384, TestCurve::BRAINPOOL_P384, TestCurve::NIST_P384},
                      Gen2Card::Curves{TestCurve::NIST_P521, TestCurve::BRAINPOOL_P512, TestCurve::BRAINPOOL_P512},
                      Gen2Card::Curves{TestCurve::BRAINPOOL_P512, TestCurve::NIST_P384, TestCurve::NIST_P521}),
    [](const auto& info) {
        return factsOf(info.param.root).label + "_" + factsOf(info.param.memberState).label + "_"
            + factsOf(info.param.card).label;
    });

struct RecordDamage {
    std::string name;
    std::function<void(std::vector<Record>&)> damage;
    // 0 for file 0501, 1 for 0520 and 2 for 0504, as the cases pair them.
    std::size_t brokenSignature; // position among the three 03 records
};

void PrintTo(const RecordDamage& damage, std::ostream* out)
{
    *out << damage.name;
}

Record& record(std::vector<Record>& records, std::uint16_t fid, Appendix appendix)
{
    return records[indexOf(records, fid, appendix)];
}

class Gen2DamagedRecord : public ::testing::TestWithParam<RecordDamage> {};

TEST_P(Gen2DamagedRecord, InvalidatesItsSignatureAlone)
{
    // With Brainpool P-384 for the card, record signatures are 96 bytes: r in bytes 0 to 47 and s
    // in 48 to 95, so index 3 lands in r and index 60 in s.
    const Gen2Card card(Gen2Card::Curves{TestCurve::NIST_P256, TestCurve::BRAINPOOL_P384, TestCurve::BRAINPOOL_P384});
    auto records = card.records();
    GetParam().damage(records);
    const Verification verification = verify(records, card);

    // Record damage must leave the certificate chain valid; only the signature check of that
    // record may change.
    EXPECT_TRUE(verification.gen2ChainValid()) << verification.gen2ChainError;
    std::vector<bool> expected(3, true);
    expected[GetParam().brokenSignature] = false;
    EXPECT_EQ(gen2SignatureResults(records, verification), expected);
    EXPECT_FALSE(verification.allValid());
}

// SignatureOfAP256Key cuts the 96-byte signature to 64 bytes, the size a P-256 key makes.
// DataOfAnotherFile and DataAsFirstGeneration leave the 0520 signature with no second-generation
// data record of its file.
INSTANTIATE_TEST_SUITE_P(
    Records, Gen2DamagedRecord,
    ::testing::Values(
        RecordDamage{"DataByteFlipped",
                     [](auto& records) { record(records, 0x0520, Appendix::GEN2_DATA).value[70] ^= 0x01; }, 1},
        RecordDamage{"LastDataByteFlipped",
                     [](auto& records) { record(records, 0x0504, Appendix::GEN2_DATA).value.back() ^= 0x80; }, 2},
        RecordDamage{"DataByteAppended",
                     [](auto& records) { record(records, 0x0501, Appendix::GEN2_DATA).value.push_back(0x00); }, 0},
        RecordDamage{"ByteOfRFlipped",
                     [](auto& records) { record(records, 0x0501, Appendix::GEN2_SIGNATURE).value[3] ^= 0x01; }, 0},
        RecordDamage{"ByteOfSFlipped",
                     [](auto& records) { record(records, 0x0504, Appendix::GEN2_SIGNATURE).value[60] ^= 0x10; }, 2},
        RecordDamage{"SignatureShortened",
                     [](auto& records) { record(records, 0x0520, Appendix::GEN2_SIGNATURE).value.pop_back(); }, 1},
        RecordDamage{"SignatureWithAByteMore",
                     [](auto& records) { record(records, 0x0520, Appendix::GEN2_SIGNATURE).value.push_back(0x00); },
                     1},
        RecordDamage{"SignatureOfAP256Key",
                     [](auto& records) { record(records, 0x0520, Appendix::GEN2_SIGNATURE).value.resize(64); }, 1},
        RecordDamage{"SignatureAllZero",
                     [](auto& records) {
                         // r and s both zero, outside the range 1 to n-1 that ECDSA accepts.
                         auto& value = record(records, 0x0520, Appendix::GEN2_SIGNATURE).value;
                         std::ranges::fill(value, 0x00);
                     },
                     1},
        RecordDamage{"SignatureAboveTheOrder",
                     [](auto& records) {
                         // All FF puts r and s above the group order of the curve.
                         auto& value = record(records, 0x0520, Appendix::GEN2_SIGNATURE).value;
                         std::ranges::fill(value, 0xFF);
                     },
                     1},
        RecordDamage{"DataOfAnotherFile",
                     [](auto& records) { record(records, 0x0520, Appendix::GEN2_DATA).fid = 0x0521; }, 1},
        RecordDamage{"DataAsFirstGeneration",
                     [](auto& records) { record(records, 0x0520, Appendix::GEN2_DATA).appendix = Appendix::DATA; }, 1},
        RecordDamage{"SignatureBeforeItsData",
                     [](auto& records) {
                         // Moves the 0504 signature one place earlier. The 03 records keep their
                         // relative order, so position 2 is still the one that must break.
                         const std::size_t signature = indexOf(records, 0x0504, Appendix::GEN2_SIGNATURE);
                         std::swap(records[signature], records[signature - 1]);
                     },
                     2}),
    [](const auto& info) { return info.param.name; });

struct ChainDamage {
    std::string name;
    std::function<void(Gen2Card&)> damage;
    std::string reason;
};

void PrintTo(const ChainDamage& damage, std::ostream* out)
{
    *out << damage.name;
}

void flip(Bytes& bytes, std::size_t index)
{
    // Flips the lowest bit; at() throws std::out_of_range for an index past the certificate's end.
    bytes.at(index) ^= 0x01;
}

// The certificate of subject with its key replaced by another point of the same size, not on the curve.
Bytes withPointOffTheCurve(const CertificateContent& content, const TestKey& subject, const TestKey& issuer)
{
    // fields[3] is the 7F49 public key, whose value ends with the point's last byte. Flipping its
    // low bit changes y while keeping the size. The issuer re-signs, so the signature holds and
    // only the point is wrong.
    auto fields = bodyFields(content, subject);
    fields[3].value.back() ^= 0x01;
    return certificateOf(fields, issuer);
}

class Gen2BrokenChain : public ::testing::TestWithParam<ChainDamage> {};

TEST_P(Gen2BrokenChain, FailsWithTheReasonAndNoSignatureHolds)
{
    // Default Gen2Card. The expected messages show its root and member state on NIST P-256 and a
    // Card_Sign certificate of 200 content bytes.
    Gen2Card card;
    GetParam().damage(card);
    const auto records = card.records();
    const Verification verification = verify(records, card);

    EXPECT_FALSE(verification.gen2ChainValid());
    EXPECT_NE(verification.gen2ChainError.find(GetParam().reason), std::string::npos) << verification.gen2ChainError;
    // Once the chain fails, all three record signatures read false.
    EXPECT_EQ(gen2SignatureResults(records, verification), std::vector<bool>(3, false));
    EXPECT_FALSE(verification.allValid());
}

// Flips at 118, 70 and 203 hit the card certificate, and 134 hits the member-state certificate.
// Each flip breaks the signature over that certificate. Content changed before issue() is signed
// afresh, so those cases fail on the rule checked and not on a signature.
INSTANTIATE_TEST_SUITE_P(
    Certificates, Gen2BrokenChain,
    ::testing::Values(
        ChainDamage{"CardHolderReferenceChanged", [](Gen2Card& card) { flip(card.cardCertificate, 118); },
                    "Card_Sign certificate: signature does not verify with the key of the member-state certificate"},
        ChainDamage{"CardSignatureChanged", [](Gen2Card& card) { flip(card.cardCertificate, 203); },
                    "Card_Sign certificate: signature does not verify"},
        ChainDamage{"CardPointChanged", [](Gen2Card& card) { flip(card.cardCertificate, 70); },
                    "Card_Sign certificate: signature does not verify"},
        ChainDamage{"MemberStateDateChanged", [](Gen2Card& card) { flip(card.memberStateCertificate, 134); },
                    "member-state certificate: signature does not verify with the key of the root"},
        ChainDamage{"CardAuthorityIsAnotherKey",
                    [](Gen2Card& card) {
                        // Changes the last byte of the authority reference, so it no longer equals
                        // the member state's holder reference.
                        card.cardContent.authority[7] ^= 0x01;
                        card.issue();
                    },
                    "Card_Sign certificate: its authority 0f46202007000100 is not the member-state key 0f46202007000101"},
        ChainDamage{"CardOfMemberStateType",
                    [](Gen2Card& card) {
                        card.cardContent.equipmentType = MEMBER_STATE_TYPE;
                        card.issue();
                    },
                    "Card_Sign certificate: equipment type 0e, expected 11"},
        ChainDamage{"CardOfDriverCardMutualAuthenticationType",
                    [](Gen2Card& card) {
                        card.cardContent.equipmentType = 0x01;
                        card.issue();
                    },
                    "Card_Sign certificate: equipment type 01, expected 11"},
        ChainDamage{"MemberStateOfRootType",
                    [](Gen2Card& card) {
                        card.memberStateContent.equipmentType = ROOT_TYPE;
                        card.issue();
                    },
                    "member-state certificate: equipment type 0d, expected 0e"},
        ChainDamage{"CardOfAnotherProfile",
                    [](Gen2Card& card) {
                        card.cardContent.profile = 0x01;
                        card.issue();
                    },
                    "Card_Sign certificate: profile identifier 01, expected 00"},
        ChainDamage{"CardExpired",
                    [](Gen2Card& card) {
                        card.cardContent.expiration = secondsFromNow(-hours(24));
                        card.issue();
                    },
                    "Card_Sign certificate: not valid at"},
        ChainDamage{"MemberStateNotYetValid",
                    [](Gen2Card& card) {
                        card.memberStateContent.effective = secondsFromNow(hours(24));
                        card.issue();
                    },
                    "member-state certificate: not valid at"},
        ChainDamage{"RootExpired",
                    [](Gen2Card& card) {
                        card.rootContent.expiration = secondsFromNow(-hours(24));
                        card.issue();
                    },
                    "trust anchor: not valid at"},
        ChainDamage{"MemberStateOfAnUnknownRoot",
                    [](Gen2Card& card) {
                        // The changed authority byte matches no anchor, and the records hold no
                        // link certificate.
                        card.memberStateContent.authority[4] = 0x09;
                        card.issue();
                    },
                    "member-state certificate: no trust anchor for its authority fd4543200900ff01 and no link certificate"},
        ChainDamage{"MemberStateSignedByAnotherKeyUnderTheRootsName",
                    [](Gen2Card& card) {
                        // Same curve but another key; the certificate still names the root as its
                        // authority.
                        const TestKey impostor(TestCurve::NIST_P256);
                        card.memberStateCertificate =
                            certificateOf(card.memberStateContent, card.memberStateKey, impostor);
                    },
                    "member-state certificate: signature does not verify with the key of the root"},
        ChainDamage{"MemberStateSignedWithAnotherCurvesSize",
                    [](Gen2Card& card) {
                        // A P-384 signer gives a 96-byte signature where the root's P-256 key
                        // expects 64.
                        const TestKey bigger(TestCurve::NIST_P384);
                        card.memberStateCertificate = certificateOf(card.memberStateContent, card.memberStateKey, bigger);
                    },
                    "member-state certificate: signature of 96 bytes, the root's curve NIST P-256 makes 64"},
        ChainDamage{"CardKeyOffTheCurve",
                    [](Gen2Card& card) {
                        card.cardCertificate = withPointOffTheCurve(card.cardContent, card.cardKey, card.memberStateKey);
                    },
                    "Card_Sign certificate: its key is not a point of NIST P-256"},
        ChainDamage{"MemberStateKeyOffTheCurve",
                    [](Gen2Card& card) {
                        // The root signs this certificate correctly. The expected reason is
                        // reported for the Card_Sign certificate, whose signature that key would
                        // have to check.
                        card.memberStateCertificate =
                            withPointOffTheCurve(card.memberStateContent, card.memberStateKey, card.rootKey);
                    },
                    "Card_Sign certificate: the key of the member-state certificate is not a point of NIST P-256"},
        ChainDamage{"CardCertificateCut", [](Gen2Card& card) { card.cardCertificate.resize(150); },
                    "Card_Sign certificate: 7f21: length 200 runs past the end"},
        ChainDamage{"MemberStateCertificateEmpty", [](Gen2Card& card) { card.memberStateCertificate.clear(); },
                    "member-state certificate: 7f21 is missing"}),
    [](const auto& info) { return info.param.name; });

TEST(Gen2Chain, RecordsItNeedsMustBeThereOnce)
{
    const Gen2Card card;
    auto withoutCard = card.records();
    // C101 holds the Card_Sign certificate and C108 the member-state certificate, as the messages
    // show. One is removed here; the other is added a second time.
    withoutCard.erase(withoutCard.begin() + static_cast<std::ptrdiff_t>(indexOf(withoutCard, 0xC101, Appendix::GEN2_DATA)));
    auto twoMemberStates = card.records();
    twoMemberStates.push_back(twoMemberStates[indexOf(twoMemberStates, 0xC108, Appendix::GEN2_DATA)]);

    EXPECT_EQ(verify(withoutCard, card).gen2ChainError, "no Card_Sign certificate record");
    EXPECT_EQ(verify(twoMemberStates, card).gen2ChainError, "more than one member-state certificate record");
}

TEST(Gen2Chain, WithoutAnchorsTheChainIsInvalid)
{
    const Gen2Card card;
    const auto records = card.records();
    const Verification verification = verifyDownload(records, NO_GEN1_ROOT);

    EXPECT_TRUE(verification.hasGen2Block);
    EXPECT_EQ(verification.gen2ChainError, "no trust anchor given for second-generation certificates");
    EXPECT_EQ(gen2SignatureResults(records, verification), std::vector<bool>(3, false));
}

TEST(Gen2Chain, ReferenceTimeDecidesValidityAndDefaultsToNow)
{
    Gen2Card card;
    // The card certificate was valid from 400 days ago until 2 days ago.
    card.cardContent.effective = secondsFromNow(-hours(24 * 400));
    card.cardContent.expiration = secondsFromNow(-hours(24 * 2));
    card.issue();
    const auto records = card.records();

    Gen2Trust lastWeek = trustIn(card.rootCertificate);
    // A week ago lies inside that span and now lies after it, so only the explicit referenceTime
    // keeps the chain valid.
    lastWeek.referenceTime = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() - hours(24 * 7));
    EXPECT_TRUE(verifyDownload(records, NO_GEN1_ROOT, lastWeek).gen2ChainValid());
    EXPECT_FALSE(verifyDownload(records, NO_GEN1_ROOT, trustIn(card.rootCertificate)).gen2ChainValid());
}

TEST(Gen2Chain, AnchorIsPickedByTheMemberStatesAuthority)
{
    const Gen2Card card;
    Gen2Card otherCard;
    // Gives the other root a different byte 4 in both its holder and authority references.
    otherCard.rootContent.holder[4] = otherCard.rootContent.authority[4] = 0x07;
    otherCard.issue();
    // The other root's anchor comes first, so a valid chain shows the anchor is chosen by
    // reference and not by position.
    Gen2Trust both = trustIn(otherCard.rootCertificate);
    both.anchors.push_back(Gen2TrustAnchor::fromCertificate(card.rootCertificate));

    const Verification withBoth = verifyDownload(card.records(), NO_GEN1_ROOT, both);
    EXPECT_TRUE(withBoth.gen2ChainValid()) << withBoth.gen2ChainError;
    // With only the other root, the member state's authority matches no anchor.
    const Verification onlyOther = verifyDownload(card.records(), NO_GEN1_ROOT, trustIn(otherCard.rootCertificate));
    EXPECT_NE(onlyOther.gen2ChainError.find("no trust anchor for its authority"), std::string::npos)
        << onlyOther.gen2ChainError;
}

TEST(Gen2Chain, FileWithoutGen2RecordsHasNoGen2Result)
{
    // First-generation records only: 143 bytes of data and a 128-byte signature, all zero.
    const std::vector<Record> records{{0x0520, Appendix::DATA, Bytes(143)}, {0x0520, Appendix::SIGNATURE, Bytes(128)}};
    const Verification verification = verifyDownload(records, NO_GEN1_ROOT, trustIn(Gen2Card().rootCertificate));

    EXPECT_FALSE(verification.hasGen2Block);
    // gen2ChainValid holds when there is no second-generation block, even with anchors given.
    EXPECT_TRUE(verification.gen2ChainValid());
    // Index 1 is the first-generation signature; with an empty first-generation key it is present
    // but false.
    EXPECT_EQ(verification.signatureValid[1], false) << "first-generation signature without its chain";
}

} // namespace
} // namespace ddd::test

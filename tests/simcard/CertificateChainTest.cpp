/*
 * Checks that a download built from the simulated card's APDUs passes the ddd verifier against the
 * committed root key, and that damage anywhere is caught. Each test takes a fresh download from
 * downloadedRecords, alters one record, the record order or the root key, and then checks
 * chainValid, allValid and the per-record signatureValid list. The chain runs from the root key
 * through the member-state certificate 0xC108 to the card certificate 0xC100, whose key checks the
 * file signatures. A broken link in the chain therefore voids every signature, while a damaged
 * signature or data record affects only its own file.
 */
#include "CardTestSupport.h"
#include "VerifyingKey.h"

#include "ddd/BinaryFile.h"
#include "ddd/Certificate.h"
#include "ddd/DownloadFile.h"
#include "ddd/RootKey.h"
#include "ddd/Verification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace simcard::test {
namespace {

const std::string KEYS_DIR = SIMCARD_KEYS_DIR;

ddd::PublicKey committedRootKey()
{
    return ddd::readRootKeyFile(KEYS_DIR + "/root-public.bin");
}

// Uses a new card on each call, so each test gets its own records to damage.
std::vector<ddd::Record> downloadedRecords()
{
    SimulatedDriverCard card;
    return ddd::parseDownloadFile(downloadThroughApdus(card));
}

// Returns a reference into records, which stays valid only while the vector is not resized, and
// throws when no record has that identifier and appendix.
ddd::Record& findRecord(std::vector<ddd::Record>& records, std::uint16_t fid, ddd::Appendix appendix)
{
    const auto found = std::ranges::find_if(
        records, [&](const ddd::Record& record) { return record.fid == fid && record.appendix == appendix; });
    if (found == records.end()) {
        throw std::runtime_error("record missing from the download");
    }
    return *found;
}

// Finds the index by pointer difference, so record must be an element of that same vector, as
// findRecord returns.
std::size_t indexOf(const std::vector<ddd::Record>& records, const ddd::Record& record)
{
    return static_cast<std::size_t>(&record - records.data());
}

Bytes modulusOfPrivateKeyFile(const std::string& name)
{
    return openssl::VerifyingKey::fromPrivateKeyFile(KEYS_DIR + "/" + name).rsaModulus();
}

TEST(CertificateChain, VerifierAcceptsTheCardsDownload)
{
    const auto records = downloadedRecords();
    const auto verification = ddd::verifyDownload(records, committedRootKey());

    EXPECT_TRUE(verification.chainValid()) << verification.chainError;
    EXPECT_TRUE(verification.allValid());
    // There are 25 records: the five unsigned files plus a data and a signature record for each of
    // the ten signed files, and all ten signatures must check.
    EXPECT_EQ(std::ranges::count(verification.signatureValid, std::optional(true)), 10);
    EXPECT_EQ(records.size(), 25u);
}

TEST(CertificateChain, CardCertificateCarriesTheCardsOwnKey)
{
    SimulatedDriverCard card;
    // The root key opens the member-state certificate, and the key from that certificate opens the
    // card certificate.
    const auto memberState = ddd::openCertificate(card.fileContent(0xC108), committedRootKey());
    const auto cardKey = ddd::openCertificate(card.fileContent(0xC100), memberState);

    EXPECT_EQ(cardKey.modulus, openssl::VerifyingKey::fromDer(card.publicKeyDer()).rsaModulus());
    EXPECT_EQ(cardKey.keyIdentifier, slice(card.fileContent(0x0002), 1, 8)) << "CHR is the extended serial number";
    EXPECT_EQ(memberState.modulus, modulusOfPrivateKeyFile("member-state.pem"));
}

TEST(CertificateChain, CommittedRootKeyFileMatchesTheRootPem)
{
    EXPECT_EQ(committedRootKey().modulus, modulusOfPrivateKeyFile("root.pem"));
}

TEST(CertificateChain, CorruptedSignatureIsFlaggedAlone)
{
    auto records = downloadedRecords();
    ddd::Record& signature = findRecord(records, 0x0504, ddd::Appendix::SIGNATURE);
    // Flipping one bit of the 0x0504 signature leaves the certificates intact, so only that
    // signature fails and 10 - 1 = 9 remain valid.
    signature.value[40] ^= 0x01;
    const auto verification = ddd::verifyDownload(records, committedRootKey());

    EXPECT_TRUE(verification.chainValid());
    EXPECT_FALSE(verification.allValid());
    EXPECT_EQ(verification.signatureValid[indexOf(records, signature)], false);
    EXPECT_EQ(std::ranges::count(verification.signatureValid, std::optional(true)), 9);
}

TEST(CertificateChain, ChangedDataInvalidatesItsSignature)
{
    auto records = downloadedRecords();
    // A data change must invalidate the signature record of the same identifier.
    findRecord(records, 0x0520, ddd::Appendix::DATA).value[70] ^= 0x20;
    const auto verification = ddd::verifyDownload(records, committedRootKey());

    EXPECT_EQ(verification.signatureValid[indexOf(records, findRecord(records, 0x0520, ddd::Appendix::SIGNATURE))],
              false);
    EXPECT_FALSE(verification.allValid());
}

TEST(CertificateChain, SignatureMustFollowTheDataOfItsFile)
{
    auto records = downloadedRecords();
    const auto signature = std::ranges::find_if(records, [](const ddd::Record& record) {
        return record.fid == 0x0521 && record.appendix == ddd::Appendix::SIGNATURE;
    });
    // Swapping puts the 0x0521 signature before its data, and the download must then fail.
    std::iter_swap(signature, signature - 1);
    EXPECT_FALSE(ddd::verifyDownload(records, committedRootKey()).allValid());
}

TEST(CertificateChain, SignatureOverDataOfAnotherFileIsRejected)
{
    auto records = downloadedRecords();
    ddd::Record& data = findRecord(records, 0x0520, ddd::Appendix::DATA);
    // Relabelled as 0x0521, this data is still followed at index + 1 by the 0x0520 signature,
    // which must then fail.
    data.fid = 0x0521;
    const auto verification = ddd::verifyDownload(records, committedRootKey());
    EXPECT_EQ(verification.signatureValid[indexOf(records, data) + 1], false);
}

struct CertificateDamage {
    std::string name;
    std::uint16_t fid;
    std::size_t offset;
};

void PrintTo(const CertificateDamage& damage, std::ostream* out)
{
    *out << damage.name;
}

class CorruptedCertificateTest : public ::testing::TestWithParam<CertificateDamage> {};

TEST_P(CorruptedCertificateTest, BreaksTheChainAndEverySignature)
{
    auto records = downloadedRecords();
    // Flips one bit of a certificate record at the chosen offset; the offsets reach the parts
    // named in the cases below.
    findRecord(records, GetParam().fid, ddd::Appendix::DATA).value[GetParam().offset] ^= 0x01;
    const auto verification = ddd::verifyDownload(records, committedRootKey());

    EXPECT_FALSE(verification.chainValid());
    EXPECT_FALSE(verification.allValid());
    // With the chain broken, no file signature counts as valid, since the card key comes from the
    // certificates.
    EXPECT_EQ(std::ranges::count(verification.signatureValid, std::optional(true)), 0);
}

INSTANTIATE_TEST_SUITE_P(Download, CorruptedCertificateTest,
                         ::testing::Values(CertificateDamage{"CardSignaturePart", 0xC100, 5},
                                           CertificateDamage{"CardKeyRemainder", 0xC100, 150},
                                           CertificateDamage{"CardAuthorityReference", 0xC100, 190},
                                           CertificateDamage{"MemberStateSignaturePart", 0xC108, 100},
                                           CertificateDamage{"MemberStateKeyRemainder", 0xC108, 180}),
                         [](const auto& info) { return info.param.name; });

TEST(CertificateChain, WrongRootKeyIsRejected)
{
    const auto records = downloadedRecords();
    // One copy differs in a modulus byte and the other in a key identifier byte, and either must
    // break the chain.
    ddd::PublicKey otherModulus = committedRootKey();
    otherModulus.modulus[64] ^= 0x01;
    ddd::PublicKey otherIdentifier = committedRootKey();
    otherIdentifier.keyIdentifier[4] ^= 0x01;

    EXPECT_FALSE(ddd::verifyDownload(records, otherModulus).chainValid());
    EXPECT_FALSE(ddd::verifyDownload(records, otherIdentifier).chainValid());
}

TEST(CertificateChain, MissingCertificateIsReported)
{
    auto records = downloadedRecords();
    // Removes every 0xC108 record, and the error text must name the missing certificate.
    std::erase_if(records, [](const ddd::Record& record) { return record.fid == 0xC108; });
    const auto verification = ddd::verifyDownload(records, committedRootKey());
    EXPECT_FALSE(verification.chainValid());
    EXPECT_NE(verification.chainError.find("member-state"), std::string::npos) << verification.chainError;
}

TEST(RootKey, FileOfWrongSizeIsRefused)
{
    Bytes bytes = ddd::readBinaryFile(KEYS_DIR + "/root-public.bin");
    // Makes the file one byte shorter than the size it should have.
    bytes.pop_back();
    EXPECT_THROW(ddd::parseRootKey(bytes), ddd::InvalidRootKey);
}

} // namespace
} // namespace simcard::test

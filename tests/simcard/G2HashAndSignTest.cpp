/*
 * Exercises the hash-then-sign command sequence on simulated G2 driver cards. Signatures over
 * whole EFs must verify with the card's G2 key for every curve. The Le must equal the curve's
 * signature size or be 00. The card keeps a stored hash between commands, so whatever is sent
 * between hashing and signing decides whether the signature is given or refused with 69 85. Fixed
 * tests cover signing without a hash, signing after a change of EF, the G1 application's RSA
 * signature, and GET RESPONSE chaining.
 */
#include "CardTestSupport.h"
#include "G2TestSupport.h"
#include "VerifyingKey.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace simcard::test {
namespace {

struct SignedEf {
    std::string name;
    std::uint16_t fid;
};

void PrintTo(const SignedEf& ef, std::ostream* out)
{
    *out << ef.name;
}

// Every curve is crossed with three EFs. One of them, 0x0529, exists only on G2_V2 cards, which is
// why the test uses that profile.
class G2SignedFileTest : public ::testing::TestWithParam<std::tuple<CurveCase, SignedEf>> {};

TEST_P(G2SignedFileTest, SignatureOverTheWholeEfVerifiesWithTheCardSignKey)
{
    const auto& [curve, ef] = GetParam();
    SimulatedDriverCard card = g2Card(Profile::G2_V2, curve.curve);
    card.transmit(selectTachographG2());
    card.transmit(selectFile(ef.fid));
    ASSERT_EQ(card.transmit(performHash()), hex("90 00"));
    // The Le is the curve's signature size as a single byte, for example 0x60 for 96 bytes.
    const Bytes answer = card.transmit(computeSignature(static_cast<std::uint8_t>(curve.signatureSize)));

    ASSERT_EQ(statusOf(answer), 0x9000);
    const Bytes signature = dataOf(answer);
    ASSERT_EQ(signature.size(), curve.signatureSize);
    Bytes content = card.g2FileContent(ef.fid);
    EXPECT_TRUE(openssl::VerifyingKey::fromDer(card.g2PublicKeyDer()).verifiesEcdsa(curve.digest, content, signature));
    // Flipping the lowest bit of the middle byte must break verification, showing that the
    // signature covers the EF content.
    content[content.size() / 2] ^= 0x01;
    EXPECT_FALSE(openssl::VerifyingKey::fromDer(card.g2PublicKeyDer()).verifiesEcdsa(curve.digest, content, signature));
}

INSTANTIATE_TEST_SUITE_P(Curves, G2SignedFileTest,
                         ::testing::Combine(::testing::ValuesIn(curveCases()),
                                            ::testing::Values(SignedEf{"ApplicationIdentification", 0x0501},
                                                              SignedEf{"Activities", 0x0504},
                                                              SignedEf{"LoadUnloadOperations", 0x0529})),
                         [](const auto& info) {
                             // Test names join the curve label and the EF name.
                             return std::get<0>(info.param).label + "_" + std::get<1>(info.param).name;
                         });

class G2SignatureLengthTest : public ::testing::TestWithParam<CurveCase> {
protected:
    // A card with a hash of EF identification stored in DF Tachograph_G2.
    SimulatedDriverCard hashedCard() const
    {
        // Hashes EF 0x0520 so that each test starts with a freshly stored hash.
        SimulatedDriverCard card = g2Card(Profile::G2_V1, GetParam().curve);
        card.transmit(selectTachographG2());
        card.transmit(selectFile(0x0520));
        card.transmit(performHash());
        return card;
    }
};

TEST_P(G2SignatureLengthTest, Le00AnswersTheCurvesLength)
{
    SimulatedDriverCard card = hashedCard();
    // Le 00 asks for the full signature, whose length must be the curve's.
    const Bytes answer = card.transmit(computeSignature(0x00));
    ASSERT_EQ(statusOf(answer), 0x9000);
    EXPECT_EQ(dataOf(answer).size(), GetParam().signatureSize);
    EXPECT_TRUE(openssl::VerifyingKey::fromDer(card.g2PublicKeyDer()).verifiesEcdsa(GetParam().digest, card.g2FileContent(0x0520), dataOf(answer)));
}

TEST_P(G2SignatureLengthTest, OtherLeIsAWrongLength)
{
    const std::size_t size = GetParam().signatureSize;
    // Tries one byte short, one byte over, and the size of another curve: 64 when the curve signs
    // in 128 bytes, 128 otherwise.
    for (const std::size_t le : {size - 1, size + 1, size == 128 ? std::size_t{64} : std::size_t{128}}) {
        SimulatedDriverCard card = hashedCard();
        EXPECT_EQ(card.transmit(computeSignature(static_cast<std::uint8_t>(le))), hex("67 00")) << le;
        // Signing again with the right length on the same card shows that a 67 00 answer does not
        // clear the stored hash.
        EXPECT_EQ(statusOf(card.transmit(computeSignature(static_cast<std::uint8_t>(size)))), 0x9000)
            << "the hash survives a refused length";
    }
}

INSTANTIATE_TEST_SUITE_P(Curves, G2SignatureLengthTest, ::testing::ValuesIn(curveCases()),
                         [](const auto& info) { return info.param.label; });

struct HashLossCase {
    std::string name;
    std::vector<Bytes> commands; // sent after a hash in DF Tachograph_G2
    Bytes signatureCommand;
    // The status word the signature command must answer.
    std::uint16_t expected;
};

void PrintTo(const HashLossCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class G2HashLossTest : public ::testing::TestWithParam<HashLossCase> {};

TEST_P(G2HashLossTest, SignatureNeedsAHashStoredSinceTheLastDfSelection)
{
    // Uses the default curve. The 0x9000 cases sign with Le 0x40, so its signatures must be 64
    // bytes.
    SimulatedDriverCard card = g2Card(Profile::G2_V2);
    card.transmit(selectTachographG2());
    card.transmit(selectFile(0x0520));
    ASSERT_EQ(card.transmit(performHash()), hex("90 00"));
    for (const auto& command : GetParam().commands) {
        card.transmit(command);
    }
    EXPECT_EQ(statusOf(card.transmit(GetParam().signatureCommand)), GetParam().expected);
}

// Le 0x40 is 64 bytes and Le 0x80 is 128. The 128 form is used after leaving the G2 application,
// where 64 would be a wrong length, so an expected 69 85 comes from the lost hash.
const Bytes SIGN_64 = computeSignature(0x40);
const Bytes SIGN_128 = computeSignature(0x80);

// Selecting another EF or failing to select an application keeps the hash. Any successful
// selection of an application or of the MF drops it, including reselecting G2 itself.
INSTANTIATE_TEST_SUITE_P(
    Sequences, G2HashLossTest,
    ::testing::Values(HashLossCase{"NothingInBetween", {}, SIGN_64, 0x9000},
                      HashLossCase{"OtherEfSelected", {selectFile(0x0521)}, SIGN_64, 0x9000},
                      HashLossCase{"FailedApplicationSelection", {hex("00 A4 04 0C 06 FF 53 4D 52 44 55")}, SIGN_64, 0x9000},
                      HashLossCase{"G2ApplicationSelectedAgain", {selectTachographG2()}, SIGN_64, 0x6985},
                      HashLossCase{"G1ApplicationSelected", {selectTachograph()}, SIGN_128, 0x6985},
                      HashLossCase{"BackAfterTheG1Application", {selectTachograph(), selectTachographG2()}, SIGN_64, 0x6985},
                      HashLossCase{"MfSelected", {selectMasterFile()}, SIGN_128, 0x6985},
                      HashLossCase{"BackAfterTheMf", {hex("00 A4 00 00"), selectTachographG2()}, SIGN_64, 0x6985}),
    [](const auto& info) { return info.param.name; });

TEST(G2HashAndSign, SigningWithoutAnyHashIsRefused)
{
    SimulatedDriverCard card = g2Card(Profile::G2_V1);
    card.transmit(selectTachographG2());
    card.transmit(selectFile(0x0520));
    // With no hash ever taken, signing answers 69 85.
    EXPECT_EQ(card.transmit(SIGN_64), hex("69 85"));
}

TEST(G2HashAndSign, SignatureCoversTheHashedEfNotTheCurrentOne)
{
    SimulatedDriverCard card = g2Card(Profile::G2_V1, Curve::BRAINPOOL_P256);
    card.transmit(selectTachographG2());
    // EF 0x0505 is hashed and then 0x0506 selected. The signature must verify over 0x0505's
    // content, so the card signs the stored hash rather than the current EF.
    card.transmit(selectFile(0x0505));
    card.transmit(performHash());
    card.transmit(selectFile(0x0506));
    const Bytes signature = dataOf(card.transmit(SIGN_64));
    EXPECT_TRUE(openssl::VerifyingKey::fromDer(card.g2PublicKeyDer()).verifiesEcdsa("SHA256", card.g2FileContent(0x0505), signature));
}

// The first-generation application of a G2 card signs as a first-generation card does.
TEST(G2HashAndSign, G1ApplicationStillSignsWithRsaAndSha1)
{
    SimulatedDriverCard card = g2Card(Profile::G2_V2, Curve::BRAINPOOL_P512);
    card.transmit(selectTachograph());
    card.transmit(selectFile(0x0520));
    card.transmit(performHash());
    // Le 64 is refused because the G1 application signs in 128 bytes.
    EXPECT_EQ(card.transmit(SIGN_64), hex("67 00"));
    const Bytes answer = card.transmit(SIGN_128);
    ASSERT_EQ(statusOf(answer), 0x9000);
    EXPECT_TRUE(openssl::VerifyingKey::fromDer(card.publicKeyDer()).verifiesRsaSha1(card.fileContent(0x0520), dataOf(answer)));
}

TEST(G2HashAndSign, SignatureArrivesThroughGetResponse)
{
    Options options;
    options.profile = Profile::G2_V1;
    options.curve = Curve::BRAINPOOL_P384;
    options.getResponseChaining = true;
    SimulatedDriverCard card(options);
    card.transmit(selectTachographG2());
    card.transmit(selectFile(0x0520));
    card.transmit(performHash());
    // With chaining on, the card answers 61 60, meaning 0x60 = 96 bytes are waiting; GET RESPONSE
    // with Le 0x60 collects them.
    ASSERT_EQ(card.transmit(computeSignature(0x60)), hex("61 60"));
    const Bytes answer = card.transmit(hex("00 C0 00 00 60"));
    ASSERT_EQ(statusOf(answer), 0x9000);
    EXPECT_TRUE(openssl::VerifyingKey::fromDer(card.g2PublicKeyDer()).verifiesEcdsa("SHA384", card.g2FileContent(0x0520), dataOf(answer)));
}

} // namespace
} // namespace simcard::test

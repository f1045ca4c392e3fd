#include "CardTestSupport.h"
#include "VerifyingKey.h"

#include <gtest/gtest.h>

namespace simcard::test {
namespace {

class SignedFileTest : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(SignedFileTest, SignatureOverTheWholeFileVerifiesWithThePublicKey)
{
    SimulatedDriverCard card;
    card.transmit(selectTachograph());
    card.transmit(selectFile(GetParam()));
    ASSERT_EQ(card.transmit(performHash()), hex("90 00"));
    const Bytes answer = card.transmit(computeSignature());

    ASSERT_EQ(statusOf(answer), 0x9000);
    const Bytes signature = dataOf(answer);
    ASSERT_EQ(signature.size(), 128u);
    EXPECT_TRUE(openssl::VerifyingKey::fromDer(card.publicKeyDer()).verifiesRsaSha1(card.fileContent(GetParam()), signature));
    Bytes otherContent = card.fileContent(GetParam());
    otherContent.back() ^= 0x01;
    EXPECT_FALSE(openssl::VerifyingKey::fromDer(card.publicKeyDer()).verifiesRsaSha1(otherContent, signature));
}

INSTANTIATE_TEST_SUITE_P(Card, SignedFileTest, ::testing::Values(0x0520, 0x0504, 0x0505, 0x0522));

TEST(HashAndSign, SigningWithoutHashIsRefused)
{
    SimulatedDriverCard card;
    card.transmit(selectTachograph());
    card.transmit(selectFile(0x0520));
    EXPECT_EQ(card.transmit(computeSignature()), hex("69 85"));
}

TEST(HashAndSign, HashingWithoutCurrentFileIsRefused)
{
    SimulatedDriverCard card;
    card.transmit(selectTachograph());
    EXPECT_EQ(card.transmit(performHash()), hex("69 86"));
    EXPECT_EQ(card.transmit(computeSignature()), hex("69 85"));
}

TEST(HashAndSign, SelectingTheApplicationForgetsTheHash)
{
    SimulatedDriverCard card;
    card.transmit(selectTachograph());
    card.transmit(selectFile(0x0520));
    card.transmit(performHash());
    card.transmit(selectTachograph());
    EXPECT_EQ(card.transmit(computeSignature()), hex("69 85"));
}

TEST(HashAndSign, SignatureCoversTheHashedFileNotTheCurrentOne)
{
    SimulatedDriverCard card;
    card.transmit(selectTachograph());
    card.transmit(selectFile(0x0520));
    card.transmit(performHash());
    card.transmit(selectFile(0x0521));
    const Bytes signature = dataOf(card.transmit(computeSignature()));
    EXPECT_TRUE(openssl::VerifyingKey::fromDer(card.publicKeyDer()).verifiesRsaSha1(card.fileContent(0x0520), signature));
}

TEST(HashAndSign, WrongClassOrParametersAreRefused)
{
    SimulatedDriverCard card;
    card.transmit(selectTachograph());
    card.transmit(selectFile(0x0520));
    EXPECT_EQ(card.transmit(hex("00 2A 90 00")), hex("6E 00"));
    card.transmit(performHash());
    EXPECT_EQ(card.transmit(hex("80 2A 9E 9A 80")), hex("6E 00"));
    EXPECT_EQ(card.transmit(hex("00 2A 9E 9B 80")), hex("6A 86"));
    EXPECT_EQ(card.transmit(hex("00 2A 9E 9A 40")), hex("67 00"));
}

} // namespace
} // namespace simcard::test

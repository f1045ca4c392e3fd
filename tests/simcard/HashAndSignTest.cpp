/*
 * Checks hashing and signing on simulated driver cards across applications. Application bundles
 * the card options, the select APDU, the expected signature length and the digest. It can build
 * cards that already have an EF current or already hold that EF's hash. Parameterized suites check
 * a signature over whole files against the application's public key, refusals of length, class and
 * parameters, GET RESPONSE chaining, and which command sequences lose the stored hash. Each test
 * builds fresh cards from Options, so no card state passes between cases.
 */
#include "CardTestSupport.h"
#include "G2TestSupport.h"
#include "VerifyingKey.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

// PERFORM HASH OF FILE and PSO: COMPUTE DIGITAL SIGNATURE behave alike in both applications; only the key,
// the algorithm and the signature's length differ. Each test runs for every application it names.
namespace simcard::test {
namespace {

// An application that hashes and signs, as the tests reach and check it.
struct Application {
    std::string label;
    Options card;
    Bytes select;
    std::size_t signatureSize;
    std::string digest; // of the ECDSA signatures of DF Tachograph_G2; empty in DF Tachograph (RSA with SHA-1)

    const Bytes& content(const SimulatedDriverCard& on, std::uint16_t fid) const
    {
        // An empty digest marks a first-generation application, and it decides which of the card's
        // two content accessors the signature is checked against.
        return digest.empty() ? on.fileContent(fid) : on.g2FileContent(fid);
    }

    bool verifies(const SimulatedDriverCard& on, const Bytes& data, const Bytes& signature) const
    {
        if (digest.empty()) {
            // RSA with SHA-1 and the first-generation key. The branch below passes the curve's
            // digest name to ECDSA verification with the second-generation key.
            return openssl::VerifyingKey::fromDer(on.publicKeyDer()).verifiesRsaSha1(data, signature);
        }
        return openssl::VerifyingKey::fromDer(on.g2PublicKeyDer()).verifiesEcdsa(digest, data, signature);
    }

    // Le carries the expected signature length. Every size in the tables is 64, 96 or 128, so the
    // narrowing cast keeps it.
    Bytes sign() const { return computeSignature(static_cast<std::uint8_t>(signatureSize)); }

    // A card in this application with the current EF fid.
    SimulatedDriverCard cardOnFile(std::uint16_t fid) const
    {
        SimulatedDriverCard made(card);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. A failed step is reported and the card is still returned.
        EXPECT_EQ(made.transmit(select), hex("90 00"));
        EXPECT_EQ(made.transmit(selectFile(fid)), hex("90 00"));
        return made;
    }

    // ...that holds the hash of that EF.
    SimulatedDriverCard hashedCard(std::uint16_t fid) const
    {
        SimulatedDriverCard made = cardOnFile(fid);
        EXPECT_EQ(made.transmit(performHash()), hex("90 00"));
        return made;
    }
};

void PrintTo(const Application& application, std::ostream* out)
{
    *out << application.label;
}

Application firstGeneration()
{
    // Default Options give a first-generation card, with 128-byte signatures and an empty digest.
    return {"G1", Options{}, selectTachograph(), 128, ""};
}

// The first-generation application of a second-generation card signs as a first-generation card does.
Application firstGenerationOfG2Card()
{
    return {"G1OfG2Card", g2Options(Profile::G2_V2, Curve::BRAINPOOL_P512), selectTachograph(), 128, ""};
}

Application secondGeneration(const CurveCase& curve, Profile profile)
{
    // The label becomes part of the test names, e.g. "G2" + "NistP256" gives "G2NistP256".
    return {"G2" + curve.label, g2Options(profile, curve.curve), selectTachographG2(), curve.signatureSize, curve.digest};
}

std::vector<Application> everyApplication()
{
    std::vector<Application> applications{firstGeneration(), firstGenerationOfG2Card()};
    for (const auto& curve : curveCases()) {
        // This suite signs with Profile G2_V1, while the per-file suite below uses G2_V2, so both
        // profiles are exercised.
        applications.push_back(secondGeneration(curve, Profile::G2_V1));
    }
    return applications;
}

struct SignedFile {
    Application application;
    std::string name;
    std::uint16_t fid;
};

void PrintTo(const SignedFile& file, std::ostream* out)
{
    *out << file.application.label << " " << file.name;
}

std::vector<SignedFile> signedFiles()
{
    std::vector<SignedFile> files;
    // The braced pairs deduce as pair of const char* and int, so the fid is narrowed explicitly
    // when stored.
    for (const auto& [name, fid] : {std::pair{"Identification", 0x0520}, std::pair{"DriverActivityData", 0x0504},
                                    std::pair{"VehiclesUsed", 0x0505}, std::pair{"SpecificConditions", 0x0522}}) {
        files.push_back({firstGeneration(), name, static_cast<std::uint16_t>(fid)});
    }
    files.push_back({firstGenerationOfG2Card(), "Identification", 0x0520});
    // Four first-generation EFs, one on the G2 card's first-generation application, and three per
    // curve make 17 cases.
    for (const auto& curve : curveCases()) {
        for (const auto& [name, fid] : {std::pair{"ApplicationIdentification", 0x0501}, std::pair{"Activities", 0x0504},
                                        std::pair{"LoadUnloadOperations", 0x0529}}) {
            files.push_back({secondGeneration(curve, Profile::G2_V2), name, static_cast<std::uint16_t>(fid)});
        }
    }
    return files;
}

class SignedFileTest : public ::testing::TestWithParam<SignedFile> {};

TEST_P(SignedFileTest, SignatureOverTheWholeFileVerifiesWithTheApplicationsKey)
{
    const auto& [application, name, fid] = GetParam();
    SimulatedDriverCard card = application.hashedCard(fid);
    const Bytes answer = card.transmit(application.sign());

    ASSERT_EQ(statusOf(answer), 0x9000);
    const Bytes signature = dataOf(answer);
    ASSERT_EQ(signature.size(), application.signatureSize);
    const Bytes& content = application.content(card, fid);
    EXPECT_TRUE(application.verifies(card, content, signature));
    // Flips the lowest bit of the middle byte and of the last byte, e.g. indices 71 and 142 for a
    // 143-byte EF. Each altered copy must fail verification, which shows the signature covers the
    // file up to its end.
    for (const std::size_t changed : {content.size() / 2, content.size() - 1}) {
        Bytes otherContent = content;
        otherContent[changed] ^= 0x01;
        EXPECT_FALSE(application.verifies(card, otherContent, signature)) << "byte " << changed << " changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SignedFileTest, ::testing::ValuesIn(signedFiles()),
                         [](const auto& info) { return info.param.application.label + "_" + info.param.name; });

class SigningApplicationTest : public ::testing::TestWithParam<Application> {};

TEST_P(SigningApplicationTest, Le00AnswersTheWholeSignature)
{
    SimulatedDriverCard card = GetParam().hashedCard(0x0520);
    const Bytes answer = card.transmit(computeSignature(0x00));
    ASSERT_EQ(statusOf(answer), 0x9000);
    EXPECT_EQ(dataOf(answer).size(), GetParam().signatureSize);
    EXPECT_TRUE(GetParam().verifies(card, GetParam().content(card, 0x0520), dataOf(answer)));
}

TEST_P(SigningApplicationTest, OtherLeIsAWrongLength)
{
    const std::size_t size = GetParam().signatureSize;
    // Three wrong lengths: one less, one more, and another plausible size (64 when the signature
    // is 128, else 128). For NistP256 these are 63, 65 and 128. Each round starts from a freshly
    // hashed card.
    for (const std::size_t le : {size - 1, size + 1, size == 128 ? std::size_t{64} : std::size_t{128}}) {
        SimulatedDriverCard card = GetParam().hashedCard(0x0520);
        EXPECT_EQ(card.transmit(computeSignature(static_cast<std::uint8_t>(le))), hex("67 00")) << le;
        EXPECT_EQ(statusOf(card.transmit(GetParam().sign())), 0x9000) << "the hash survives a refused length";
    }
}

TEST_P(SigningApplicationTest, SigningWithoutAnyHashIsRefused)
{
    SimulatedDriverCard card = GetParam().cardOnFile(0x0520);
    EXPECT_EQ(card.transmit(GetParam().sign()), hex("69 85"));
}

TEST_P(SigningApplicationTest, HashingWithoutCurrentFileIsRefused)
{
    SimulatedDriverCard card(GetParam().card);
    // The application is selected but no EF is. Hashing is therefore refused with 6986, and with
    // nothing hashed, signing gets 6985.
    card.transmit(GetParam().select);
    EXPECT_EQ(card.transmit(performHash()), hex("69 86"));
    EXPECT_EQ(card.transmit(GetParam().sign()), hex("69 85"));
}

TEST_P(SigningApplicationTest, SignatureCoversTheHashedFileNotTheCurrentOne)
{
    SimulatedDriverCard card = GetParam().hashedCard(0x0505);
    // Selecting another EF after hashing changes the current file. The signature must still be
    // over EF 0x0505's content.
    card.transmit(selectFile(0x0506));
    const Bytes signature = dataOf(card.transmit(GetParam().sign()));
    EXPECT_TRUE(GetParam().verifies(card, GetParam().content(card, 0x0505), signature));
}

TEST_P(SigningApplicationTest, WrongClassOrParametersAreRefused)
{
    SimulatedDriverCard card = GetParam().cardOnFile(0x0520);
    EXPECT_EQ(card.transmit(hex("00 2A 90 00")), hex("6E 00"));
    card.transmit(performHash());
    Bytes proprietaryClass = GetParam().sign();
    // CLA 0x80 is refused with 6E00. Changing P2 from 9A to 9B is refused with 6A86.
    proprietaryClass[0] = 0x80;
    EXPECT_EQ(card.transmit(proprietaryClass), hex("6E 00"));
    Bytes otherP2 = GetParam().sign();
    otherP2[3] = 0x9B;
    EXPECT_EQ(card.transmit(otherP2), hex("6A 86"));
}

TEST_P(SigningApplicationTest, SignatureArrivesThroughGetResponse)
{
    Application chaining = GetParam();
    // With chaining on, the card answers 61 followed by the number of bytes waiting. It hands the
    // signature over on GET RESPONSE (00 C0 00 00 Le).
    chaining.card.getResponseChaining = true;
    SimulatedDriverCard card = chaining.hashedCard(0x0520);
    const auto size = static_cast<std::uint8_t>(chaining.signatureSize);
    ASSERT_EQ(card.transmit(chaining.sign()), (Bytes{0x61, size}));
    const Bytes answer = card.transmit({0x00, 0xC0, 0x00, 0x00, size});
    ASSERT_EQ(statusOf(answer), 0x9000);
    EXPECT_TRUE(chaining.verifies(card, chaining.content(card, 0x0520), dataOf(answer)));
}

INSTANTIATE_TEST_SUITE_P(Applications, SigningApplicationTest, ::testing::ValuesIn(everyApplication()),
                         [](const auto& info) { return info.param.label; });

struct HashLossCase {
    Application application;
    std::string name;
    std::vector<Bytes> commands; // sent after the hash of EF Identification
    Bytes signatureCommand;
    std::uint16_t expected;
};

void PrintTo(const HashLossCase& testCase, std::ostream* out)
{
    *out << testCase.application.label << " " << testCase.name;
}

std::vector<HashLossCase> hashLossCases()
{
    const Application g1 = firstGeneration();
    // g2 uses the first curve case, NIST P256 with 64-byte signatures.
    const Application g2 = secondGeneration(curveCases().front(), Profile::G2_V2);
    const Bytes sign64 = computeSignature(0x40);
    const Bytes sign128 = computeSignature(0x80);
    // An expected 9000 means the hash survived and 6985 means it was lost. Selecting a DF loses
    // it: the same application again, the other application, or the MF. Selecting an EF does not,
    // and neither does an application selection whose name differs in its last byte and so fails.
    return {
        {g1, "ApplicationSelectedAgain", {selectTachograph()}, sign128, 0x6985},
        {g2, "NothingInBetween", {}, sign64, 0x9000},
        {g2, "OtherEfSelected", {selectFile(0x0521)}, sign64, 0x9000},
        {g2, "FailedApplicationSelection", {hex("00 A4 04 0C 06 FF 53 4D 52 44 55")}, sign64, 0x9000},
        {g2, "ApplicationSelectedAgain", {selectTachographG2()}, sign64, 0x6985},
        {g2, "G1ApplicationSelected", {selectTachograph()}, sign128, 0x6985},
        {g2, "BackAfterTheG1Application", {selectTachograph(), selectTachographG2()}, sign64, 0x6985},
        {g2, "MfSelected", {selectMasterFile()}, sign128, 0x6985},
        {g2, "BackAfterTheMf", {hex("00 A4 00 00"), selectTachographG2()}, sign64, 0x6985},
    };
}

class HashLossTest : public ::testing::TestWithParam<HashLossCase> {};

TEST_P(HashLossTest, SignatureNeedsAHashStoredSinceTheLastDfSelection)
{
    SimulatedDriverCard card = GetParam().application.hashedCard(0x0520);
    for (const auto& command : GetParam().commands) {
        // The statuses of the in-between commands are not checked. Only the final signature status
        // counts.
        card.transmit(command);
    }
    EXPECT_EQ(statusOf(card.transmit(GetParam().signatureCommand)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Sequences, HashLossTest, ::testing::ValuesIn(hashLossCases()),
                         [](const auto& info) { return info.param.application.label + "_" + info.param.name; });

} // namespace
} // namespace simcard::test

#pragma once

#include "ddd/DownloadFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Second-generation keys, certificates and download records made with libgcrypt
// from the curve facts written out here, not from the verifier's own tables.
namespace ddd::test {

enum class TestCurve { NIST_P256, BRAINPOOL_P256, NIST_P384, BRAINPOOL_P384, BRAINPOOL_P512, NIST_P521 };

struct CurveFacts {
    std::string label;     // for test names
    std::string gcryptName;
    Bytes oid;
    std::string hashName;  // as libgcrypt's s-expressions name it
    std::size_t coordinateSize;
};

const CurveFacts& factsOf(TestCurve curve);

class TestKey {
public:
    explicit TestKey(TestCurve curve);
    ~TestKey();
    TestKey(TestKey&&) noexcept;
    TestKey& operator=(TestKey&&) noexcept;

    TestCurve curve() const { return curveId; }
    const Bytes& publicPoint() const { return point; }
    // ECDSA over the curve's hash of data, as r || s of fixed width.
    Bytes sign(const Bytes& data) const;

private:
    struct Pair;
    TestCurve curveId;
    std::unique_ptr<Pair> pair;
    Bytes point;
};

// Equipment types.
constexpr std::uint8_t ROOT_TYPE = 0x0D;
constexpr std::uint8_t MEMBER_STATE_TYPE = 0x0E;
constexpr std::uint8_t CARD_SIGN_TYPE = 0x11;

struct Field {
    std::uint16_t tag;
    Bytes value;
};

struct CertificateContent {
    std::uint8_t profile = 0x00;
    Bytes authority; // CAR
    std::uint8_t equipmentType = CARD_SIGN_TYPE;
    Bytes holder;    // CHR
    std::uint32_t effective = 0;
    std::uint32_t expiration = 0;
};

// DER object with its length in the shortest form.
Bytes encodeTlv(std::uint16_t tag, const Bytes& value);
// The 7F 4E fields in their order, for tests to change, drop or reorder.
std::vector<Field> bodyFields(const CertificateContent& content, const TestKey& subject);
// 7F 21 { 7F 4E { fields }, 5F 37 issuer's signature over the encoded 7F 4E }.
Bytes certificateOf(const std::vector<Field>& body, const TestKey& issuer);
Bytes certificateOf(const CertificateContent& content, const TestKey& subject, const TestKey& issuer);

void appendRecord(Bytes& file, const Record& record);
Bytes fileOf(const std::vector<Record>& records);

// A card's second-generation PKI and a download signed with it. The certificates
// are valid from a year ago to five years ahead; change the content and call
// issue() again to make odd ones.
struct Gen2Card {
    struct Curves {
        TestCurve root = TestCurve::NIST_P256;
        TestCurve memberState = TestCurve::NIST_P256;
        TestCurve card = TestCurve::NIST_P256;
    };
    explicit Gen2Card(Curves curves);
    Gen2Card() : Gen2Card(Curves{}) {}

    // Moves the card under a new root: the member-state certificate is issued by it,
    // and a link certificate issued by the old root vouches for it.
    void linkToNewRoot(TestCurve curve);
    // Re-makes every certificate from the content fields and keys.
    void issue();
    // C101, C108, [C109], then 02/03 pairs of a few signed files.
    std::vector<Record> records() const;

    TestKey rootKey;
    TestKey memberStateKey;
    TestKey cardKey;
    std::optional<TestKey> newRootKey;
    CertificateContent rootContent;
    CertificateContent memberStateContent;
    CertificateContent cardContent;
    CertificateContent linkContent;
    Bytes rootCertificate;
    Bytes memberStateCertificate;
    Bytes cardCertificate;
    std::optional<Bytes> linkCertificate;
};

} // namespace ddd::test

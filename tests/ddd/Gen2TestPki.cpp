/*
 * Makes second-generation keys, ECDSA signatures, TLV-encoded certificates and download records
 * with libgcrypt. TestKey owns a generated private key and signs with it. bodyFields lays out a
 * certificate body, and certificateOf encodes it, signs it with the issuer's key and wraps it.
 * Gen2Card keeps content and keys as public fields; issue() rebuilds every certificate from them,
 * so content changes take effect only after it runs. records() turns the certificates and three
 * signed files into download records, and fileOf serialises them.
 */
#include "Gen2TestPki.h"

#include "ddd/Libgcrypt.h"

#include <gcrypt.h>

#include <chrono>
#include <map>
#include <stdexcept>

namespace ddd::test {
namespace {

// Lets std::unique_ptr release libgcrypt s-expressions.
struct ExpressionDeleter {
    void operator()(gcry_sexp_t expression) const { gcry_sexp_release(expression); }
};
using Expression = std::unique_ptr<gcry_sexp, ExpressionDeleter>;

// Per curve: test label, libgcrypt curve name, OID bytes, hash name and coordinate size in bytes;
// sign pads r and s to that size.
const std::map<TestCurve, CurveFacts> CURVE_FACTS{
    {TestCurve::NIST_P256, {"NistP256", "NIST P-256", {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07}, "sha256", 32}},
    {TestCurve::BRAINPOOL_P256,
     {"BrainpoolP256", "brainpoolP256r1", {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x07}, "sha256", 32}},
    {TestCurve::NIST_P384, {"NistP384", "NIST P-384", {0x2B, 0x81, 0x04, 0x00, 0x22}, "sha384", 48}},
    {TestCurve::BRAINPOOL_P384,
     {"BrainpoolP384", "brainpoolP384r1", {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0B}, "sha384", 48}},
    {TestCurve::BRAINPOOL_P512,
     {"BrainpoolP512", "brainpoolP512r1", {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0D}, "sha512", 64}},
    {TestCurve::NIST_P521, {"NistP521", "NIST P-521", {0x2B, 0x81, 0x04, 0x00, 0x23}, "sha512", 66}},
};

const Bytes ROOT_REFERENCE{0xFD, 0x45, 0x43, 0x20, 0x01, 0x00, 0xFF, 0x01};
// Same as ROOT_REFERENCE except at index 4; used as the link certificate's holder.
const Bytes NEW_ROOT_REFERENCE{0xFD, 0x45, 0x43, 0x20, 0x02, 0x00, 0xFF, 0x01};
const Bytes MEMBER_STATE_REFERENCE{0x0F, 0x46, 0x20, 0x20, 0x07, 0x00, 0x01, 0x01};
const Bytes CARD_REFERENCE{0x00, 0x12, 0x34, 0x56, 0x01, 0x24, 0x01, 0x42};

// Tags above this take two bytes, e.g. 0x7F21 as 7F 21, while 0x42 takes one.
constexpr std::uint16_t DOUBLE_TAG_LIMIT = 0xFF;

// Throws on any libgcrypt error; the result owns the built expression.
Expression build(const char* format, auto... arguments)
{
    gcry_sexp_t built = nullptr;
    if (gcry_sexp_build(&built, nullptr, format, arguments...) != 0) {
        throw std::runtime_error("cannot build an s-expression");
    }
    return Expression(built);
}

// Returns the first sub-list headed by token, throwing if there is none.
Expression find(const Expression& expression, const char* token)
{
    Expression found(gcry_sexp_find_token(expression.get(), token, 0));
    if (!found) {
        throw std::runtime_error(std::string("no ") + token + " in an s-expression");
    }
    return found;
}

// Takes the datum after the token, e.g. the point bytes of (q ...).
Bytes dataOf(const Expression& element)
{
    std::size_t size = 0;
    const char* data = gcry_sexp_nth_data(element.get(), 1, &size);
    return Bytes(data, data + size);
}

// libgcrypt drops leading zero bytes of r and s; the file format keeps them.
Bytes leftPadded(const Bytes& number, std::size_t width)
{
    // E.g. a 31-byte r on P-256 (width 32) gets one leading zero.
    Bytes padded(width - number.size(), 0x00);
    padded.insert(padded.end(), number.begin(), number.end());
    return padded;
}

// E.g. 0x01020304 becomes 01 02 03 04.
Bytes bigEndian32(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

std::uint32_t secondsFromNow(std::chrono::hours offset)
{
    return static_cast<std::uint32_t>(
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() + offset).time_since_epoch().count());
}

// Byte i is seed + 7i + i/256, modulo 256: with seed 1, index 1 gives 8 and index 256 gives 1794
// mod 256 = 2.
Bytes fileContent(std::size_t size, std::uint8_t seed)
{
    Bytes content(size);
    for (std::size_t index = 0; index < size; ++index) {
        content[index] = static_cast<std::uint8_t>(seed + index * 7 + (index >> 8));
    }
    return content;
}

struct SignedFile {
    std::uint16_t fid;
    std::size_t size;
};
// Each size fits the two-byte length of appendRecord; 13780 is written as 35 D4.
constexpr SignedFile SIGNED_FILES[] = {{0x0501, 17}, {0x0520, 143}, {0x0504, 13780}};

} // namespace

const CurveFacts& factsOf(TestCurve curve)
{
    return CURVE_FACTS.at(curve);
}

// Keeps libgcrypt types out of the header.
struct TestKey::Pair {
    Expression privateKey;
};

// The private-key sub-list is kept for signing, and the public point q is copied out as bytes for
// certificates.
TestKey::TestKey(TestCurve curve) : curveId(curve), pair(std::make_unique<Pair>())
{
    ddd::initialiseLibgcrypt();
    const Expression parameters = build("(genkey (ecc (curve %s)))", factsOf(curve).gcryptName.c_str());
    gcry_sexp_t generated = nullptr;
    if (gcry_pk_genkey(&generated, parameters.get()) != 0) {
        throw std::runtime_error("key generation failed");
    }
    const Expression keys(generated);
    pair->privateKey = find(keys, "private-key");
    point = dataOf(find(find(keys, "public-key"), "q"));
}

// Defaulted here, where Pair is complete, as std::unique_ptr of an incomplete type requires.
TestKey::~TestKey() = default;
TestKey::TestKey(TestKey&&) noexcept = default;
TestKey& TestKey::operator=(TestKey&&) noexcept = default;

// rfc6979 makes the nonce deterministic, so the same key and data give the same signature. The
// result is r then s, each padded, e.g. 96 bytes on P-384.
Bytes TestKey::sign(const Bytes& data) const
{
    const CurveFacts& facts = factsOf(curveId);
    const int algorithm = gcry_md_map_name(facts.hashName.c_str());
    Bytes digest(gcry_md_get_algo_dlen(algorithm));
    gcry_md_hash_buffer(algorithm, digest.data(), data.data(), data.size());
    const Expression hashed = build("(data (flags rfc6979) (hash %s %b))", facts.hashName.c_str(),
                                    static_cast<int>(digest.size()), digest.data());
    gcry_sexp_t produced = nullptr;
    if (gcry_pk_sign(&produced, hashed.get(), pair->privateKey.get()) != 0) {
        throw std::runtime_error("signing failed");
    }
    const Expression signature(produced);
    Bytes rs = leftPadded(dataOf(find(signature, "r")), facts.coordinateSize);
    const Bytes s = leftPadded(dataOf(find(signature, "s")), facts.coordinateSize);
    rs.insert(rs.end(), s.begin(), s.end());
    return rs;
}

// Short length form below 0x80, 81 nn up to 0xFF, and 82 nn nn above; e.g. 200 bytes encode as 81
// C8.
Bytes encodeTlv(std::uint16_t tag, const Bytes& value)
{
    Bytes encoded;
    if (tag > DOUBLE_TAG_LIMIT) {
        encoded.push_back(static_cast<std::uint8_t>(tag >> 8));
    }
    encoded.push_back(static_cast<std::uint8_t>(tag));
    const std::size_t length = value.size();
    if (length >= 0x100) {
        encoded.insert(encoded.end(), {0x82, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    } else if (length >= 0x80) {
        encoded.insert(encoded.end(), {0x81, static_cast<std::uint8_t>(length)});
    } else {
        encoded.push_back(static_cast<std::uint8_t>(length));
    }
    encoded.insert(encoded.end(), value.begin(), value.end());
    return encoded;
}

// The authorisation ends with the equipment type. The public key holds the OID under 06, then the
// point under 86. Dates are 4-byte big-endian seconds.
std::vector<Field> bodyFields(const CertificateContent& content, const TestKey& subject)
{
    Bytes authorisation{0xFF, 0x53, 0x4D, 0x52, 0x44, 0x54, content.equipmentType};
    Bytes publicKey = encodeTlv(0x06, factsOf(subject.curve()).oid);
    const Bytes point = encodeTlv(0x86, subject.publicPoint());
    publicKey.insert(publicKey.end(), point.begin(), point.end());
    return {{0x5F29, {content.profile}},
            {0x42, content.authority},
            {0x5F4C, authorisation},
            {0x7F49, publicKey},
            {0x5F20, content.holder},
            {0x5F25, bigEndian32(content.effective)},
            {0x5F24, bigEndian32(content.expiration)}};
}

// The signature covers the whole encoded 7F4E TLV, tag and length included.
Bytes certificateOf(const std::vector<Field>& body, const TestKey& issuer)
{
    Bytes fields;
    for (const auto& field : body) {
        const Bytes encoded = encodeTlv(field.tag, field.value);
        fields.insert(fields.end(), encoded.begin(), encoded.end());
    }
    Bytes inner = encodeTlv(0x7F4E, fields);
    const Bytes signature = encodeTlv(0x5F37, issuer.sign(inner));
    inner.insert(inner.end(), signature.begin(), signature.end());
    return encodeTlv(0x7F21, inner);
}

Bytes certificateOf(const CertificateContent& content, const TestKey& subject, const TestKey& issuer)
{
    return certificateOf(bodyFields(content, subject), issuer);
}

// Header: fid in two bytes big-endian, appendix in one byte, value length in two bytes big-endian,
// then the value.
void appendRecord(Bytes& file, const Record& record)
{
    file.insert(file.end(), {static_cast<std::uint8_t>(record.fid >> 8), static_cast<std::uint8_t>(record.fid),
                             static_cast<std::uint8_t>(record.appendix), static_cast<std::uint8_t>(record.value.size() >> 8),
                             static_cast<std::uint8_t>(record.value.size())});
    file.insert(file.end(), record.value.begin(), record.value.end());
}

Bytes fileOf(const std::vector<Record>& records)
{
    Bytes file;
    for (const auto& record : records) {
        appendRecord(file, record);
    }
    return file;
}

// The root is self-issued; the member state and the link name the root as authority, and the card
// names the member state. The link's holder is NEW_ROOT_REFERENCE and its type ROOT_TYPE.
Gen2Card::Gen2Card(Curves curves)
    : rootKey(curves.root), memberStateKey(curves.memberState), cardKey(curves.card)
{
    const std::uint32_t effective = secondsFromNow(-std::chrono::hours(24 * 365));
    const std::uint32_t expiration = secondsFromNow(std::chrono::hours(24 * 365 * 5));
    rootContent = {0x00, ROOT_REFERENCE, ROOT_TYPE, ROOT_REFERENCE, effective, expiration};
    memberStateContent = {0x00, ROOT_REFERENCE, MEMBER_STATE_TYPE, MEMBER_STATE_REFERENCE, effective, expiration};
    cardContent = {0x00, MEMBER_STATE_REFERENCE, CARD_SIGN_TYPE, CARD_REFERENCE, effective, expiration};
    linkContent = {0x00, ROOT_REFERENCE, ROOT_TYPE, NEW_ROOT_REFERENCE, effective, expiration};
    issue();
}

// Copies the link holder into the member-state authority; later changes to linkContent.holder do
// not follow it.
void Gen2Card::linkToNewRoot(TestCurve curve)
{
    newRootKey.emplace(curve);
    memberStateContent.authority = linkContent.holder;
    issue();
}

// The member-state issuer is the new root once one exists. The link is made only then, so a
// default card has no linkCertificate.
void Gen2Card::issue()
{
    rootCertificate = certificateOf(rootContent, rootKey, rootKey);
    const TestKey& memberStateIssuer = newRootKey ? *newRootKey : rootKey;
    memberStateCertificate = certificateOf(memberStateContent, memberStateKey, memberStateIssuer);
    cardCertificate = certificateOf(cardContent, cardKey, memberStateKey);
    if (newRootKey) {
        linkCertificate = certificateOf(linkContent, *newRootKey, rootKey);
    }
}

// Files get seeds 1, 2 and 3; every call re-signs them.
std::vector<Record> Gen2Card::records() const
{
    std::vector<Record> records{{0xC101, Appendix::GEN2_DATA, cardCertificate},
                                {0xC108, Appendix::GEN2_DATA, memberStateCertificate}};
    if (linkCertificate) {
        records.push_back({0xC109, Appendix::GEN2_DATA, *linkCertificate});
    }
    std::uint8_t seed = 1;
    for (const auto& file : SIGNED_FILES) {
        const Bytes content = fileContent(file.size, seed++);
        records.push_back({file.fid, Appendix::GEN2_DATA, content});
        records.push_back({file.fid, Appendix::GEN2_SIGNATURE, cardKey.sign(content)});
    }
    return records;
}

} // namespace ddd::test

#pragma once

#include "SimulatedDriverCard.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Second-generation helpers of the simcard tests. What they expect of a curve
// is written down here, not taken from the card's code.
namespace simcard::test {

struct CurveCase {
    std::string name;  // also the directory under the committed keys
    std::string label; // in test names
    Curve curve;
    std::string opensslGroup;
    std::string digest;
    Bytes oid;
    std::size_t signatureSize;
    std::size_t certificateSize;
};

const std::vector<CurveCase>& curveCases();
void PrintTo(const CurveCase& curve, std::ostream* out);

Bytes selectTachographG2();
Bytes selectMasterFile();
Bytes computeSignature(std::uint8_t le);

SimulatedDriverCard g2Card(Profile profile, Curve curve = Curve::NIST_P256,
                           LinkCertificate link = LinkCertificate::ABSENT);

// A DER object as the certificates nest them: one- or two-byte tag, minimal length.
struct Tlv {
    std::uint16_t tag;
    Bytes value;
    Bytes encoded;             // tag, length and value
    std::size_t lengthBytes;   // 1, 2 (81 xx) or 3 (82 xx xx)
};

// The objects one after another; throws std::runtime_error when they do not fill bytes exactly.
std::vector<Tlv> parseTlvs(const Bytes& bytes);

struct ParsedCertificate {
    Bytes body;      // 7F 4E with its tag and length: the signed bytes
    std::size_t outerLengthBytes;
    std::uint8_t profileIdentifier;
    Bytes authorityReference;
    Bytes holderAuthorisation;
    Bytes curveOid;
    Bytes publicPoint;
    Bytes holderReference;
    std::uint32_t effectiveDate;
    std::uint32_t expirationDate;
    Bytes signature;
};

// Throws std::runtime_error unless the tags come exactly in the certificate's order.
ParsedCertificate parseCertificate(const Bytes& certificate);

// A file of the committed test PKI: keys/g2/<curve>/<file>.
Bytes readCommittedFile(const std::string& curveName, const std::string& fileName);

// Whether OpenSSL accepts rs (r || s, each half the length) as an ECDSA
// signature of data hashed with digest, by the point on group.
bool ecdsaVerifies(const std::string& group, const Bytes& point, const std::string& digest, const Bytes& data,
                   const Bytes& rs);
// The same with a key given as SubjectPublicKeyInfo.
bool ecdsaVerifiesWithDer(const Bytes& publicKeyDer, const std::string& digest, const Bytes& data, const Bytes& rs);
// The uncompressed public point of a SubjectPublicKeyInfo or of a committed PEM private key.
Bytes publicPointOfDer(const Bytes& publicKeyDer);
Bytes publicPointOfCommittedKey(const std::string& curveName, const std::string& pemName);

} // namespace simcard::test

#pragma once

#include "CardIdentity.h"
#include "EcKey.h"

#include <cstdint>

namespace simcard {

// Equipment types that end a certificate holder authorisation (CHA).
namespace equipment {
inline constexpr std::uint8_t CARD_MA = 0x01;
inline constexpr std::uint8_t ERCA = 0x0D;
inline constexpr std::uint8_t MSCA = 0x0E;
inline constexpr std::uint8_t CARD_SIGN = 0x11;
} // namespace equipment

// The fields of a second-generation certificate besides the holder's key.
struct G2CertificateFields {
    identity::KeyIdentifier authorityReference; // CAR: the signing key
    std::uint8_t equipmentType;                 // last byte of the CHA
    identity::KeyIdentifier holderReference;    // CHR: the certified key
    std::uint32_t effectiveDate;                // card times
    std::uint32_t expirationDate;
};

// The body, 7F 4E with its tag and length: what the authority signs.
Bytes g2CertificateBody(const G2CertificateFields& fields, const EcKey& holder);

// The whole certificate, 7F 21 { body, 5F 37 r || s }, the body signed with
// the authority's key and the hash of the authority's curve.
Bytes issueG2Certificate(const G2CertificateFields& fields, const EcKey& holder, const EcKey& authority);

} // namespace simcard

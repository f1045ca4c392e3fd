#pragma once

#include "CardIdentity.h"
#include "RsaKey.h"

#include <array>

namespace simcard {

// The fields of a first-generation certificate besides the holder's key.
struct CertificateFields {
    identity::KeyIdentifier authorityReference; // CAR: the signing key
    std::array<std::uint8_t, 7> holderAuthorisation; // CHA: application id and equipment type
    std::uint32_t endOfValidity;                // EOV, card time
    identity::KeyIdentifier holderReference;    // CHR: the certified key
};

// The 194-byte certificate of holder's public key, signed by authority with
// message recovery: Sign (128) || Cn' (58) || CAR (8).
Bytes issueCertificate(const CertificateFields& fields, const RsaKey& holder, const RsaKey& authority);

} // namespace simcard

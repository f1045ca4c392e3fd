#pragma once

#include "Bytes.h"
#include "Curve.h"
#include "EcKey.h"

#include <array>
#include <string>

// Second-generation card-verifiable certificates:
// 7F 21 { 7F 4E { 5F 29 CPI, 42 CAR, 5F 4C CHA, 7F 49 { 06 curve, 86 point }, 5F 20 CHR, 5F 25 effective,
// 5F 24 expiry }, 5F 37 signature r || s over the encoded 7F 4E }.
namespace merlocard::verifier::gen2 {

// Roles: the equipment type, the last byte of the holder authorisation.
inline constexpr std::uint8_t ROOT_ROLE = 0x0D;
inline constexpr std::uint8_t CA_ROLE = 0x0E;
inline constexpr std::uint8_t CARD_SIGN_ROLE = 0x11;

struct CvCertificate {
    ByteView body; // the encoded 7F 4E, tag and length included: what the signature covers
    std::uint8_t profile;
    KeyIdentifier authority;
    std::array<std::uint8_t, 7> authorisation;
    const Curve* curve; // never null
    ByteView point;
    KeyIdentifier holder;
    std::uint32_t effective;
    std::uint32_t expiry;
    ByteView signature;

    std::uint8_t role() const { return authorisation.back(); }
};

// The fields in their order and sizes, and nothing after the certificate; CheckFailed says what is wrong.
// The result points into `encoded`.
CvCertificate decodeCertificate(ByteView encoded);

// CheckFailed unless the profile is 00 and the holder authorisation is the tachograph application's with
// the role.
void checkRole(const CvCertificate& certificate, std::uint8_t role);

// The certified key; CheckFailed when it is no point of its curve.
EcKey keyOf(const CvCertificate& certificate);

// CheckFailed unless the issuer's key made the signature, hashed as the issuer's curve sets; `issuer`
// names it in the reason.
void checkSignedBy(const CvCertificate& subject, const EcKey& issuerKey, const std::string& issuer);

} // namespace merlocard::verifier::gen2

#pragma once

#include "Bytes.h"
#include "RsaKey.h"

#include <array>
#include <string>

// First-generation certificates: 194 bytes, Sign (128) || Cn' (58) || CAR (8), opened by ISO/IEC 9796-2
// message recovery with SHA-1 under the authority's key.
namespace merlocard::verifier::gen1 {

inline constexpr std::size_t CERTIFICATE_SIZE = 194;

// Equipment types in the holder authorisation.
inline constexpr std::uint8_t MEMBER_STATE_TYPE = 0x00;
inline constexpr std::uint8_t DRIVER_CARD_TYPE = 0x01;

// The recovered content C: profile 01, CAR, CHA, end of validity, CHR, the holder's modulus and exponent.
struct OpenedCertificate {
    KeyIdentifier authority;
    std::uint32_t endOfValidity;
    KeyIdentifier holder;
    RsaKey key;
};

// The CAR outside the signature: which key to open it with. CheckFailed unless the size is right.
KeyIdentifier authorityOf(ByteView certificate);

// CheckFailed when it does not open under the key, or opens to a content that is not a tachograph
// certificate of the equipment type (profile 01, the same CAR inside as outside, the application's AID);
// `issuer` names the key in the reason.
OpenedCertificate openCertificate(ByteView certificate, const RsaKey& authority, std::uint8_t equipmentType,
                                  const std::string& issuer);

} // namespace merlocard::verifier::gen1

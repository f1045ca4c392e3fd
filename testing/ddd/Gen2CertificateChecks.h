#pragma once

#include "Gen2Certificate.h"

#include <string>

// The checks every second-generation certificate on a chain must pass.
// Each throws InvalidCertificate saying what does not hold.
namespace ddd {

// Equipment types in the CHA.
constexpr std::uint8_t ROOT_AUTHORITY = 0x0D;      // ERCA
constexpr std::uint8_t MEMBER_STATE_AUTHORITY = 0x0E; // MSCA
constexpr std::uint8_t CARD_SIGN = 0x11;           // a driver card's signing key

// Profile 00, and a CHA of the tachograph application with this equipment type.
void checkProfileAndRole(const Gen2Certificate& certificate, std::uint8_t equipmentType);

// effective date <= referenceTime <= expiration date.
void checkValidAt(const Gen2Certificate& certificate, std::chrono::sys_seconds referenceTime);

// The signature over the body holds with the issuer's key and the issuer's curve and hash.
void checkSignedBy(const Gen2Certificate& subject, const Gen2Certificate& issuer, const std::string& issuerName);

// Prefixes the reason of a failed check with the name of the certificate it concerns.
template <typename Check>
auto concerning(const std::string& certificateName, Check check)
{
    try {
        return check();
    } catch (const InvalidCertificate& error) {
        throw InvalidCertificate(certificateName + ": " + error.what());
    }
}

} // namespace ddd

/*
 * Three separate checks of a decoded second-generation certificate: profile and role, validity at
 * a given time, and signature by an issuer certificate. Each throws InvalidCertificate quoting the
 * value found and the one expected. None calls another, so a caller that wants all three must call
 * each.
 */
#include "Gen2CertificateChecks.h"

#include "Ecdsa.h"
#include "Hex.h"

#include <algorithm>
#include <array>
#include <ctime>

namespace ddd {
namespace {

constexpr std::uint8_t CURRENT_PROFILE = 0x00;
constexpr std::array<std::uint8_t, 6> TACHOGRAPH_AID{0xFF, 0x53, 0x4D, 0x52, 0x44, 0x54};

std::string dateText(std::chrono::sys_seconds time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    // gmtime_r gives UTC fields; the formatted date and time fit easily in the 32-byte buffer.
    gmtime_r(&seconds, &parts);
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text.data();
}

} // namespace

void checkProfileAndRole(const Gen2Certificate& certificate, std::uint8_t equipmentType)
{
    if (certificate.profileIdentifier != CURRENT_PROFILE) {
        throw InvalidCertificate("profile identifier " + testhex::toHex({certificate.profileIdentifier})
                                 + ", expected 00");
    }
    // The parser fixes the CHA at 7 bytes, so its first six can be compared with the AID; the
    // seventh is the equipment type checked next.
    if (!std::ranges::equal(TACHOGRAPH_AID, std::span(certificate.holderAuthorisation).first(TACHOGRAPH_AID.size()))) {
        throw InvalidCertificate("holder authorisation " + testhex::toHex(certificate.holderAuthorisation)
                                 + " is not one of the tachograph application");
    }
    if (certificate.equipmentType() != equipmentType) {
        throw InvalidCertificate("equipment type " + testhex::toHex({certificate.equipmentType()}) + ", expected "
                                 + testhex::toHex({equipmentType}));
    }
}

void checkValidAt(const Gen2Certificate& certificate, std::chrono::sys_seconds referenceTime)
{
    // Both bounds are inclusive: a reference time equal to the effective or the expiration date
    // passes.
    if (referenceTime < certificate.effectiveDate || referenceTime > certificate.expirationDate) {
        throw InvalidCertificate("not valid at " + dateText(referenceTime) + ": valid from "
                                 + dateText(certificate.effectiveDate) + " to " + dateText(certificate.expirationDate));
    }
}

void checkSignedBy(const Gen2Certificate& subject, const Gen2Certificate& issuer, const std::string& issuerName)
{
    const Curve& curve = *issuer.curve;
    // The key and the signature length are checked first, so the message names the actual cause. A
    // P-256 issuer given a 96-byte signature reports 96 against 64 instead of a plain verification
    // failure.
    if (!isOnCurve(curve, issuer.publicPoint)) {
        throw InvalidCertificate("the key of the " + issuerName + " is not a point of " + std::string(curve.name));
    }
    if (subject.signature.size() != curve.signatureSize()) {
        throw InvalidCertificate("signature of " + std::to_string(subject.signature.size()) + " bytes, the "
                                 + issuerName + "'s curve " + std::string(curve.name) + " makes "
                                 + std::to_string(curve.signatureSize()));
    }
    if (!isValidEcdsaSignature(curve, issuer.publicPoint, subject.signedBody, subject.signature)) {
        throw InvalidCertificate("signature does not verify with the key of the " + issuerName);
    }
}

} // namespace ddd

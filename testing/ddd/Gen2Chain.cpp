/*
 * Verifies a second-generation chain built from the stored Card_Sign, member-state and optional
 * link certificates up to a trust anchor, and returns the Card_Sign certificate. verifyGen2Chain
 * parses the two mandatory certificates and matches the card's authority reference to the
 * member-state holder reference. It then asks rootOf for the issuing root, checks each signature
 * and validity period from the root downwards, and finally checks that the card key lies on its
 * curve. Every failure surfaces as InvalidCertificate, prefixed through concerning with the name
 * of the certificate it concerns.
 */
#include "Gen2Chain.h"

#include "Ecdsa.h"
#include "Gen2CertificateChecks.h"
#include "Hex.h"

#include <algorithm>

namespace ddd {
namespace {

// Message prefixes; the member-state name also serves as the issuer name when the Card_Sign
// signature is checked.
const char* const CARD_SIGN_NAME = "Card_Sign certificate";
const char* const MEMBER_STATE_NAME = "member-state certificate";
const char* const LINK_NAME = "link certificate";

// Parses and checks profile and equipment type in one step, so a malformed encoding and a wrong
// role both come out prefixed with the name, as in "link certificate: ...".
Gen2Certificate parseAs(const char* name, std::span<const std::uint8_t> encoded, std::uint8_t equipmentType)
{
    return concerning(name, [&] {
        Gen2Certificate certificate = parseGen2Certificate(encoded);
        checkProfileAndRole(certificate, equipmentType);
        return certificate;
    });
}

// Returns the first anchor whose holder reference equals reference, or nullptr; the pointer stays
// usable only while anchors is left unchanged.
const Gen2TrustAnchor* anchorNamed(const std::vector<Gen2TrustAnchor>& anchors, const Bytes& reference)
{
    const auto found = std::ranges::find_if(
        anchors, [&](const Gen2TrustAnchor& anchor) { return anchor.certificate().holderReference == reference; });
    return found == anchors.end() ? nullptr : &*found;
}

// The signature is checked before validity, so a certificate that is both badly signed and out of
// date is reported for its signature.
void checkIssued(const char* subjectName, const Gen2Certificate& subject, const char* issuerName,
                 const Gen2Certificate& issuer, std::chrono::sys_seconds referenceTime)
{
    concerning(subjectName, [&] {
        checkSignedBy(subject, issuer, issuerName);
        checkValidAt(subject, referenceTime);
    });
}

// The root that issued the member-state certificate: an anchor, or else the
// file's link certificate as vouched for by an anchor.
Gen2Certificate rootOf(const Gen2Certificate& memberState, const Gen2ChainCertificates& certificates,
                       const std::vector<Gen2TrustAnchor>& anchors, std::chrono::sys_seconds referenceTime)
{
    // A matching anchor takes precedence: the link certificate is then never parsed, so even a
    // malformed link is ignored. The anchor itself must also be valid at the reference time.
    if (const Gen2TrustAnchor* anchor = anchorNamed(anchors, memberState.authorityReference)) {
        concerning("trust anchor", [&] { checkValidAt(anchor->certificate(), referenceTime); });
        return anchor->certificate();
    }
    const std::string authority = testhex::toHex(memberState.authorityReference);
    if (!certificates.link) {
        throw InvalidCertificate(std::string(MEMBER_STATE_NAME) + ": no trust anchor for its authority " + authority
                                 + " and no link certificate");
    }
    // The link must carry the root role, like an anchor, and must be exactly the key named as the
    // member-state authority.
    const Gen2Certificate link = parseAs(LINK_NAME, *certificates.link, ROOT_AUTHORITY);
    if (link.holderReference != memberState.authorityReference) {
        throw InvalidCertificate(std::string(MEMBER_STATE_NAME) + ": neither a trust anchor nor the link certificate ("
                                 + testhex::toHex(link.holderReference) + ") is its authority " + authority);
    }
    // The link's own authority must be an anchor, so at most one link can stand between an anchor
    // and the member state.
    const Gen2TrustAnchor* previousRoot = anchorNamed(anchors, link.authorityReference);
    if (previousRoot == nullptr) {
        throw InvalidCertificate(std::string(LINK_NAME) + ": no trust anchor for its authority "
                                 + testhex::toHex(link.authorityReference));
    }
    concerning("trust anchor", [&] { checkValidAt(previousRoot->certificate(), referenceTime); });
    checkIssued(LINK_NAME, link, "trust anchor", previousRoot->certificate(), referenceTime);
    return link;
}

} // namespace

Gen2Certificate verifyGen2Chain(const Gen2ChainCertificates& certificates, const std::vector<Gen2TrustAnchor>& anchors,
                                std::chrono::sys_seconds referenceTime)
{
    const Gen2Certificate cardSign = parseAs(CARD_SIGN_NAME, certificates.cardSign, CARD_SIGN);
    const Gen2Certificate memberState = parseAs(MEMBER_STATE_NAME, certificates.memberState, MEMBER_STATE_AUTHORITY);
    // Compared before any signature work, so a mismatched pair is reported by its two references
    // in hex rather than as a failed signature.
    if (cardSign.authorityReference != memberState.holderReference) {
        throw InvalidCertificate(std::string(CARD_SIGN_NAME) + ": its authority "
                                 + testhex::toHex(cardSign.authorityReference) + " is not the member-state key "
                                 + testhex::toHex(memberState.holderReference));
    }
    const Gen2Certificate root = rootOf(memberState, certificates, anchors, referenceTime);
    checkIssued(MEMBER_STATE_NAME, memberState, "root", root, referenceTime);
    checkIssued(CARD_SIGN_NAME, cardSign, MEMBER_STATE_NAME, memberState, referenceTime);
    // Checked last: the key that will verify the card's files must lie on the curve its
    // certificate names.
    concerning(CARD_SIGN_NAME, [&] {
        if (!isOnCurve(*cardSign.curve, cardSign.publicPoint)) {
            throw InvalidCertificate("its key is not a point of " + std::string(cardSign.curve->name));
        }
    });
    return cardSign;
}

} // namespace ddd

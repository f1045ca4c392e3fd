/*
 * Issues one curve's full test certificate chain from its private keys: a self-signed root, a link
 * from the root to the new root, an MSCA certificate under each root, and the card's sign and MA
 * certificates under the MSCA. The root and MSCA identifiers are derived per curve from shared
 * base identifiers.
 */
#include "G2Pki.h"

#include "G2Certificate.h"

namespace simcard {
namespace {

// Byte 4 of an identifier, the key serial number, tells the curves apart.
identity::KeyIdentifier ofCurve(identity::KeyIdentifier base, const CurveParameters& curve)
{
    // The serial byte grows by the curve's enumerator plus one and wraps within eight bits, so
    // enumerator 0 adds 1 and enumerator 2 adds 3.
    base[4] = static_cast<std::uint8_t>(base[4] + static_cast<int>(curve.curve) + 1);
    return base;
}

G2CertificateFields rootFields(const CurveParameters& curve)
{
    const auto root = ofCurve(identity::G2_ROOT_KEY_ID, curve);
    return {root, equipment::ERCA, root, identity::G2_ROOT_EFFECTIVE, identity::G2_ROOT_EXPIRY};
}

G2CertificateFields linkFields(const CurveParameters& curve)
{
    return {ofCurve(identity::G2_ROOT_KEY_ID, curve), equipment::ERCA, ofCurve(identity::G2_NEW_ROOT_KEY_ID, curve),
            identity::G2_NEW_ROOT_EFFECTIVE, identity::G2_ROOT_EXPIRY};
}

G2CertificateFields mscaFields(const identity::KeyIdentifier& root, const CurveParameters& curve)
{
    return {root, equipment::MSCA, ofCurve(identity::G2_MSCA_KEY_ID, curve), identity::G2_MSCA_EFFECTIVE,
            identity::G2_MSCA_EXPIRY};
}

G2CertificateFields cardFields(std::uint8_t equipmentType, const CurveParameters& curve)
{
    // The CHR is the card's extended serial number in both card certificates; only the equipment
    // type tells them apart.
    return {ofCurve(identity::G2_MSCA_KEY_ID, curve), equipmentType, identity::CARD_EXTENDED_SERIAL,
            identity::CARD_ISSUE_DATE, identity::G2_CARD_CERTIFICATE_EXPIRY};
}

} // namespace

G2Certificates issueG2Certificates(const G2PkiKeys& keys)
{
    // All identifiers follow the root key's curve alone.
    const CurveParameters& curve = keys.root.curve();
    return {
        issueG2Certificate(rootFields(curve), keys.root, keys.root),
        issueG2Certificate(linkFields(curve), keys.newRoot, keys.root),
        issueG2Certificate(mscaFields(ofCurve(identity::G2_ROOT_KEY_ID, curve), curve), keys.msca, keys.root),
        issueG2Certificate(mscaFields(ofCurve(identity::G2_NEW_ROOT_KEY_ID, curve), curve), keys.msca, keys.newRoot),
        issueG2Certificate(cardFields(equipment::CARD_SIGN, curve), keys.cardSign, keys.msca),
        issueG2Certificate(cardFields(equipment::CARD_MA, curve), keys.cardMa, keys.msca),
    };
}

} // namespace simcard

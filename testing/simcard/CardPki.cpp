/*
 * Builds the first-generation certificate chain of the simulated card from embedded PEM keys. The
 * root key signs the member state certificate, and the member state key signs the card
 * certificate, both through issueCertificate. The constructor loads the card key in its member
 * initialiser and then issues both certificates. The member state key exists only inside the
 * constructor.
 */
#include "CardPki.h"

#include "Certificate.h"
#include "EmbeddedKeys.h"

namespace simcard {
namespace {

constexpr std::uint8_t MEMBER_STATE_EQUIPMENT = 0x00;
constexpr std::uint8_t DRIVER_CARD_EQUIPMENT = 0x01;

// The CHA is the six-byte application id followed by one equipment type byte: 00 for the member
// state certificate and 01 for the card certificate.
constexpr std::array<std::uint8_t, 7> authorisation(std::uint8_t equipmentType)
{
    return {0xFF, 'T', 'A', 'C', 'H', 'O', equipmentType};
}

Bytes issueMemberStateCertificate(const RsaKey& memberState, G1RootIdentifier root)
{
    // Only the authority reference follows the chosen root. The signing key is the embedded root
    // PEM in both cases.
    const auto& issuer = root == G1RootIdentifier::EUROPEAN ? identity::EUROPEAN_ROOT_KEY_ID : identity::ROOT_KEY_ID;
    const CertificateFields fields{issuer, authorisation(MEMBER_STATE_EQUIPMENT),
                                   identity::MEMBER_STATE_KEY_END_OF_VALIDITY, identity::MEMBER_STATE_KEY_ID};
    return issueCertificate(fields, memberState, RsaKey::fromPem(keys::rootPem()));
}

Bytes issueCardCertificate(const RsaKey& card, const RsaKey& memberState)
{
    const CertificateFields fields{identity::MEMBER_STATE_KEY_ID, authorisation(DRIVER_CARD_EQUIPMENT),
                                   identity::CARD_EXPIRY_DATE, identity::CARD_EXTENDED_SERIAL};
    return issueCertificate(fields, card, memberState);
}

} // namespace

CardPki::CardPki(G1RootIdentifier root) : card(RsaKey::fromPem(keys::cardPem()))
{
    const RsaKey memberState = RsaKey::fromPem(keys::memberStatePem());
    cardCert = issueCardCertificate(card, memberState);
    memberStateCert = issueMemberStateCertificate(memberState, root);
}

} // namespace simcard

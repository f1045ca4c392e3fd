#pragma once

#include "RsaKey.h"
#include "SimulatedDriverCard.h"

namespace simcard {

// The card's key and the certificate chain that vouches for it:
// test root -> member state -> card.
class CardPki {
public:
    explicit CardPki(G1RootIdentifier root = G1RootIdentifier::TEST);

    const RsaKey& cardKey() const { return card; }
    const Bytes& cardCertificate() const { return cardCert; }
    const Bytes& memberStateCertificate() const { return memberStateCert; }

private:
    RsaKey card;
    Bytes cardCert;
    Bytes memberStateCert;
};

} // namespace simcard

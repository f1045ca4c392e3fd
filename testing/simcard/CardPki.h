#pragma once

#include "RsaKey.h"

namespace simcard {

// The card's key and the certificate chain that vouches for it:
// test root -> member state -> card.
class CardPki {
public:
    CardPki();

    const RsaKey& cardKey() const { return card; }
    const Bytes& cardCertificate() const { return cardCert; }
    const Bytes& memberStateCertificate() const { return memberStateCert; }

private:
    RsaKey card;
    Bytes cardCert;
    Bytes memberStateCert;
};

} // namespace simcard

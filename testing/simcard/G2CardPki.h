#pragma once

#include "CardFiles.h"
#include "EcKey.h"

namespace simcard {

// DF Tachograph_G2's Card_Sign key and the certificate EFs beside it, taken
// from the committed test PKI of one curve.
class G2CardPki {
public:
    G2CardPki(Curve curve, LinkCertificate link);

    const EcKey& cardSignKey() const { return cardSign; }
    // C100, C101, C108 and, unless absent, C109.
    const std::vector<CardFile>& certificateFiles() const { return certificates; }

private:
    EcKey cardSign;
    std::vector<CardFile> certificates;
};

} // namespace simcard

#pragma once

#include "EcKey.h"

namespace simcard {

// The private keys of one curve's second-generation test PKI, as
// keys/g2/<curve>/ holds them.
struct G2PkiKeys {
    EcKey root;    // the trust anchor a verifier is given
    EcKey newRoot; // a later root, reached from the anchor only through the link certificate
    EcKey msca;    // MSCA_Card
    EcKey cardSign;
    EcKey cardMa;
};

// Every certificate of one curve's test PKI.
struct G2Certificates {
    Bytes root;             // self-signed
    Bytes link;             // the new root's key, signed by the root
    Bytes msca;             // signed by the root
    Bytes mscaUnderNewRoot; // signed by the new root
    Bytes cardSign;         // signed by the MSCA; CHR is the card's extended serial number
    Bytes cardMa;           // signed by the MSCA; CHR likewise
};

// Issues them anew: the ECDSA signatures differ from one call to the next,
// all else is the same.
G2Certificates issueG2Certificates(const G2PkiKeys& keys);

} // namespace simcard

#pragma once

#include "Bytes.h"
#include "CvCertificate.h"
#include "RootStore.h"

#include <variant>

namespace merlocard::verifier {

// A link certificate waiting for the root that issued it to be installed.
struct LinkCandidate {
    Bytes encoded;
    Provenance provenance;
};

using RootFile = std::variant<Gen1Root, Gen2Root, LinkCandidate>;

// Whether a self-signed root's own signature is checked. The roots compiled in are trusted as they stand: their
// signatures are checked by the tests, not again on every run, where the European root's brainpool P-512
// signature alone would cost more than a whole download's signatures.
enum class SelfSignature { CHECK, TRUSTED_AS_BUILT };

// A first-generation key (144 bytes: key identifier, modulus, exponent), a self-signed second-generation
// root certificate, or a link certificate; CheckFailed says why the bytes are none of them.
RootFile rootOfBytes(ByteView bytes, const Provenance& provenance,
                     SelfSignature selfSignature = SelfSignature::CHECK);

// Installs the link when a root of its authority verifies it; otherwise CheckFailed says why not.
void installLink(RootStore& store, const LinkCandidate& link);

} // namespace merlocard::verifier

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

// A first-generation key (144 bytes: key identifier, modulus, exponent), a self-signed second-generation
// root certificate, or a link certificate; CheckFailed says why the bytes are none of them.
RootFile rootOfBytes(ByteView bytes, const Provenance& provenance);

// Installs the link when a root of its authority verifies it; otherwise CheckFailed says why not.
void installLink(RootStore& store, const LinkCandidate& link);

} // namespace merlocard::verifier

#pragma once

#include "InvalidCertificate.h"
#include "PublicKey.h"

namespace ddd {

// Opens a 194-byte first-generation certificate (Sign || Cn' || CAR) with the
// key of the authority that signed it and returns the certified key.
// InvalidCertificate says why when the certificate was not made with that key.
PublicKey openCertificate(const Bytes& certificate, const PublicKey& authority);

} // namespace ddd

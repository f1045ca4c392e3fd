#pragma once

#include "PublicKey.h"

namespace ddd {

// RSASSA-PKCS1-v1_5 with SHA-1: whether signature is key's signature over data.
bool isValidSignature(const PublicKey& key, const Bytes& data, const Bytes& signature);

} // namespace ddd

#pragma once

#include "Bytes.h"

// The European roots, compiled in from verifier/roots/.
namespace merlocard::verifier::embedded {

ByteView europeanGen1Key();
ByteView europeanGen2RootCertificate();

} // namespace merlocard::verifier::embedded

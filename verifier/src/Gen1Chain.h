#pragma once

#include "verifier/Report.h"

#include "RootStore.h"
#include "RsaKey.h"
#include "Structure.h"

#include <optional>

namespace merlocard::verifier {

// Opens the CA certificate C108 under a first-generation root and the card certificate C100 under C108's
// key, recording the root, the validities and what fails; the card key when both hold.
std::optional<RsaKey> gen1CardKey(const Contents& contents, const RootStore& roots, Report& report);

} // namespace merlocard::verifier

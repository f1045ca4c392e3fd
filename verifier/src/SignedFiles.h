#pragma once

#include "verifier/Report.h"

#include "EcKey.h"
#include "KnownSignatures.h"
#include "RsaKey.h"
#include "Structure.h"

#include <optional>

namespace merlocard::verifier {

// Checks every signed file's signature with its application's card key, taking what `known` found for the very
// same key, data and signature; an application without a key (its chain failed) has its files left unchecked.
void checkSignedFiles(const Contents& contents, const std::optional<RsaKey>& gen1Key,
                      const std::optional<EcKey>& gen2Key, const KnownSignatures& known, Report& report);

} // namespace merlocard::verifier

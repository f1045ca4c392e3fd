#pragma once

#include "verifier/Report.h"

#include "EcKey.h"
#include "RsaKey.h"
#include "Structure.h"

#include <optional>

namespace merlocard::verifier {

// Checks every signed file's signature with its application's card key; an application without a key (its
// chain failed) has its files left unchecked.
void checkSignedFiles(const Contents& contents, const std::optional<RsaKey>& gen1Key,
                      const std::optional<EcKey>& gen2Key, Report& report);

} // namespace merlocard::verifier

#pragma once

#include "verifier/Report.h"

#include "EcKey.h"
#include "RootStore.h"
#include "Structure.h"

#include <optional>

namespace merlocard::verifier {

// Checks the card sign certificate C101 under the CA certificate C108, and C108 under a second-generation
// root, directly or through a link certificate (an installed one, or the download's C109), recording the
// root, a missing root, the validities and what fails; the card sign key unless a certificate failed.
std::optional<EcKey> gen2CardSignKey(const Contents& contents, const RootStore& roots, Report& report);

} // namespace merlocard::verifier

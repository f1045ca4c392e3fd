#pragma once

#include "verifier/Report.h"

#include "Structure.h"

#include <optional>

namespace merlocard::verifier {

// From the identification record (0520) of 143 bytes, the second generation's when there is one.
std::optional<CardIdentity> cardIdentityOf(const Contents& contents);

Generation generationOf(const Contents& contents);

} // namespace merlocard::verifier

#pragma once

#include "verifier/Report.h"

#include "Structure.h"

namespace merlocard::verifier {

// One file holds one card's download: the card numbers of the two applications' identification records, each
// signed by its application's key, must be the same.
void checkOneCard(const Contents& contents, Report& report);

} // namespace merlocard::verifier

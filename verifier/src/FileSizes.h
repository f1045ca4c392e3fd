#pragma once

#include "verifier/Report.h"

#include "Structure.h"

namespace merlocard::verifier {

// Ties each file to the tag it carries where its size says what it is: every file of a fixed size and every file
// that its application identification sizes (first generation 0501; second generation 0501 and, on version 2
// cards, 0525) must have that size, or it was relabelled or resized. Adds a note where the sizes cannot tell two
// files apart: the first generation's application identification is unsigned, or two such files have the same
// size.
void checkFileSizes(const Contents& contents, Report& report);

} // namespace merlocard::verifier

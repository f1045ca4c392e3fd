#pragma once

#include <vector>

#include "Reader.h"

namespace zizu_rav {

// All readers the PC/SC service knows, in its order; empty when it has none.
std::vector<Reader> listReaders();

} // namespace zizu_rav

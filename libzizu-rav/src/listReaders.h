#pragma once

#include <memory>
#include <vector>

#include "Reader.h"

namespace zizu_rav {

// All readers the PC/SC service knows, in its order; empty when it has none.
std::vector<Reader> listReaders();
// The same under a context the caller keeps, e.g. one per thread.
std::vector<Reader> listReaders(const std::shared_ptr<Context>& context);

} // namespace zizu_rav

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Reader.h"

namespace zizu_rav {

// The state of each named reader as the service sees it now, in the order given, without waiting for a change.
std::vector<Reader> getReaderStates(const std::shared_ptr<Context>& context, const std::vector<std::string>& names);

} // namespace zizu_rav

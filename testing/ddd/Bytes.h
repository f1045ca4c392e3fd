#pragma once

#include <cstdint>
#include <vector>

namespace ddd {

using Bytes = std::vector<std::uint8_t>;

} // namespace ddd

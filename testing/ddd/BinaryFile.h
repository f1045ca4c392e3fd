#pragma once

#include "Bytes.h"

#include <filesystem>

namespace ddd {

// The whole file; std::runtime_error naming the path when it cannot be read.
Bytes readBinaryFile(const std::filesystem::path& path);

} // namespace ddd

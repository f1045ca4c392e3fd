#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Puts `bytes` at `path` whole or not at all: they go to a new temporary file in the same directory,
// which is synced and then renamed over `path`. On failure the temporary file is removed, an existing
// file at `path` is left as it was, and std::system_error carries the errno of the failing step.
void replaceFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Puts `bytes` into `directory` under the first free numberedDownloadName of `stem` and `extension`, whole or not at all and
// without ever replacing a file (temporary file, sync, rename to a free name, directory sync). Returns the path.
// On failure the temporary file is removed and std::system_error carries the errno of the failing step.
std::string addFile(const std::string& directory, const std::string& stem, const std::vector<std::uint8_t>& bytes,
                    const std::string& extension = ".ddd");

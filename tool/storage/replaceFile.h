#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Puts `bytes` at `path` whole or not at all: they go to a new temporary file in the same directory, which is
// synced and then renamed over `path`. A regular file already at `path` is kept beside it under
// keptDownloadName (the first free choice): hard-linked there before the rename, or, where the file system has no
// hard links, renamed there first. At every moment both files exist under some name. Returns where the earlier
// file went, nothing when there was none. On failure the temporary file is removed, every file is left as it was,
// and std::system_error carries the errno of the failing step; when the earlier file cannot be put back either,
// its message says under which names it is now.
std::optional<std::string> replaceFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

#pragma once

#include "Bytes.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <variant>

namespace merlocard::verifier {

// The bytes of a regular file of at most `bound` bytes, or why it was not read. The file is opened once, without
// blocking (a FIFO or a device put in its place never stalls the reader), following symbolic links, and the open
// file is what is judged: a link swapped between a look and the read cannot make it read something else. At most
// bound + 1 bytes are read, so a file that grows meanwhile is still refused.
std::variant<Bytes, std::string> readBoundedFile(const std::filesystem::path& path, std::size_t bound);

} // namespace merlocard::verifier

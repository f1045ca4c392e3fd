#pragma once

#include <string>
#include <vector>

// The whole tool for the given command-line arguments (program name excluded): with none, the reader check,
// the download into "./data.ddd" and the download time back to the card.
// Returns the exit status: 0 complete, 1 no single reader to use, 2 any failure (reported on stderr),
// 64 a usage error.
int runDownloadTool(const std::vector<std::string>& arguments);

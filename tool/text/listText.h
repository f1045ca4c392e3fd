#pragma once

#include <string>
#include <vector>

// Several findings on one line, "; " between them, the one way every mode lists them.
std::string listText(const std::vector<std::string>& items);

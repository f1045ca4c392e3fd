#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// How many records a download file holds (2-byte file identifier, 1-byte appendix, 2-byte length, value).
// Throws std::invalid_argument for a record that runs past the end.
std::size_t countRecords(const std::vector<std::uint8_t>& records);

#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// What every step of a card download does with its records and with the caller's progress callback.
namespace merlocard::download {

inline void reportProgress(const std::function<void()>& progress)
{
    if (progress) {
        progress();
    }
}

inline void append(std::vector<std::uint8_t>& result, const std::vector<std::uint8_t>& records)
{
    result.insert(result.end(), records.begin(), records.end());
}

} // namespace merlocard::download

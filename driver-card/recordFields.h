#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "byteorder.h"

namespace merlocard {

// A big-endian 16-bit field of a card record. at() on both bytes first, so a short record fails with
// std::out_of_range before anything is read past its end.
inline std::uint16_t bigEndian16At(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    const std::uint8_t pair[2] = {bytes.at(offset), bytes.at(offset + 1)};
    return byteorder_be_to_u16_native(pair);
}

} // namespace merlocard

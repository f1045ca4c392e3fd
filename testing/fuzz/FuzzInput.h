#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fuzzing {

using Bytes = std::vector<std::uint8_t>;

// Reads a fuzz input as a stream of values; past the end every read gives zeros or nothing.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    bool empty() const { return position >= size; }

    std::uint8_t byte() { return empty() ? 0 : data[position++]; }

    std::uint16_t u16() { return static_cast<std::uint16_t>(byte() << 8 | byte()); }

    std::uint32_t u32() { return static_cast<std::uint32_t>(u16()) << 16 | u16(); }

    // A block of at most `maxLength` bytes, preceded by its two-byte length.
    Bytes block(std::size_t maxLength)
    {
        const std::size_t wanted = u16() % (maxLength + 1);
        const std::size_t available = size - std::min(position, size);
        const std::size_t length = std::min(wanted, available);
        Bytes bytes(data + position, data + position + length);
        position += length;
        return bytes;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

} // namespace fuzzing

// An invariant of the code under test; a violation is a finding, reported like a crash.
#define FUZZ_CHECK(condition)                                                                        \
    do {                                                                                             \
        if (!(condition)) {                                                                          \
            std::fprintf(stderr, "%s:%d: invariant violated: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                            \
        }                                                                                            \
    } while (false)

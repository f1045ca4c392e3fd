#pragma once

#include <bitset>
#include <cstddef>

// A set of the flags of enum E, one bit per enumerator below the sentinel E::_.
template <typename E>
class flag_set {
public:
    static constexpr std::size_t SIZE = static_cast<std::size_t>(E::_);

    flag_set& set(E flag)
    {
        bits.set(static_cast<std::size_t>(flag)); // std::bitset::set throws std::out_of_range past SIZE
        return *this;
    }

    bool test(E flag) const { return bits.test(static_cast<std::size_t>(flag)); }
    bool empty() const { return bits.none(); }
    bool operator==(const flag_set&) const = default;

private:
    std::bitset<SIZE> bits;
};

/*
 * Builds a minimal ATR that offers one protocol: for T=0 only TS, T0 and the historical bytes; for
 * T=1 also a TD1 announcing T=1 and a closing check byte.
 */
#include "Atr.h"

namespace vreader {
namespace {

constexpr std::uint8_t DIRECT_CONVENTION = 0x3B;
constexpr std::uint8_t TD1_FOLLOWS = 0x80;
constexpr std::uint8_t OFFERS_T1 = 0x01;

const simcard::Bytes& historicalBytes()
{
    static const simcard::Bytes bytes{'V', 'R', '-', 'T', 'A', 'C', 'H', 'O'};
    return bytes;
}

std::uint8_t checkByte(const simcard::Bytes& atr)
{
    std::uint8_t check = 0;
    // The check byte XORs every byte after TS, so the XOR of T0 through TCK comes to zero.
    for (auto it = atr.begin() + 1; it != atr.end(); ++it)
        check ^= *it;
    return check;
}

} // namespace

simcard::Bytes atrFor(Protocol protocol)
{
    const auto historicalCount = static_cast<std::uint8_t>(historicalBytes().size());
    simcard::Bytes atr{DIRECT_CONVENTION};
    if (protocol == Protocol::T0) {
        // No interface bytes: T=0 is implied and no check byte is sent.
        atr.push_back(historicalCount);
        atr.insert(atr.end(), historicalBytes().begin(), historicalBytes().end());
        return atr;
    }
    // High nibble 8 in T0 announces TD1 alone, and the low nibble is the historical count, 8 here,
    // giving 0x88.
    atr.push_back(TD1_FOLLOWS | historicalCount);
    atr.push_back(OFFERS_T1);
    atr.insert(atr.end(), historicalBytes().begin(), historicalBytes().end());
    atr.push_back(checkByte(atr));
    return atr;
}

} // namespace vreader

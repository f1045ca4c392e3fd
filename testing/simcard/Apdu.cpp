/*
 * Splits short command APDUs into header, data and Le, and serializes a Response as its data
 * followed by the status word, high byte first.
 */
#include "Apdu.h"

namespace simcard {
namespace {

constexpr std::size_t HEADER_SIZE = 4;

std::size_t shortLength(std::uint8_t byte)
{
    // A Le byte of 0 stands for 256.
    return byte == 0 ? 256 : byte;
}

} // namespace

std::optional<Command> parseCommand(const Bytes& bytes)
{
    if (bytes.size() < HEADER_SIZE) {
        return std::nullopt;
    }
    Command command{bytes[0], bytes[1], bytes[2], bytes[3], {}, std::nullopt};
    if (bytes.size() == HEADER_SIZE) {
        return command;
    }
    if (bytes.size() == HEADER_SIZE + 1) {
        command.le = shortLength(bytes[4]);
        return command;
    }
    const std::size_t lc = bytes[4];
    const std::size_t dataEnd = HEADER_SIZE + 1 + lc;
    // Lc 0 is rejected, and the body must be exactly Lc data bytes plus at most one Le byte.
    // Header, Lc 0x02 and two data bytes make 7 bytes, or 8 with Le; any other size fails.
    if (lc == 0 || (bytes.size() != dataEnd && bytes.size() != dataEnd + 1)) {
        return std::nullopt;
    }
    command.data.assign(bytes.begin() + HEADER_SIZE + 1, bytes.begin() + static_cast<std::ptrdiff_t>(dataEnd));
    if (bytes.size() == dataEnd + 1) {
        command.le = shortLength(bytes.back());
    }
    return command;
}

Bytes Response::toBytes() const
{
    Bytes out = data;
    out.push_back(static_cast<std::uint8_t>(sw >> 8));
    out.push_back(static_cast<std::uint8_t>(sw));
    return out;
}

} // namespace simcard

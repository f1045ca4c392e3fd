#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ddd {

using ByteView = std::span<const std::uint8_t>;

// One DER object: a one- or two-byte tag and its value.
struct Tlv {
    std::uint16_t tag;
    ByteView value;
    ByteView encoded; // tag, length and value: what a signature over the object covers
};

// Reads the DER objects lying one after another in a buffer, refusing anything
// it cannot read within that buffer with InvalidCertificate.
class TlvReader {
public:
    explicit TlvReader(ByteView bytes) : rest(bytes) {}

    // The next object, which must carry the expected tag.
    Tlv read(std::uint16_t expectedTag);
    // The next object, which must carry the expected tag and a value of exactly that size.
    Tlv read(std::uint16_t expectedTag, std::size_t valueSize);
    // Refuses bytes left over after the last expected object.
    void expectEnd(const std::string& container) const;

private:
    ByteView rest;
};

// "7f4e", "42": a tag in hex, for messages.
std::string tagText(std::uint16_t tag);

} // namespace ddd

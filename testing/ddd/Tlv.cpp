/*
 * Parses DER tag-length-value objects in the narrow form that certificates use: tags of one or two
 * bytes, and lengths of at most two bytes in their shortest form. TlvReader::read consumes the
 * next object from a shrinking view. Every refusal throws InvalidCertificate with the tag in hex.
 */
#include "Tlv.h"

#include "Bytes.h"
#include "Hex.h"
#include "InvalidCertificate.h"

namespace ddd {
namespace {

constexpr std::uint8_t MULTI_BYTE_TAG = 0x1F;   // low five bits of a first tag byte announcing more
constexpr std::uint8_t TAG_CONTINUES = 0x80;     // in a later tag byte: yet another follows
constexpr std::uint8_t LONG_LENGTH_FORM = 0x80;  // the first length byte counts the length bytes after it
constexpr std::size_t MAX_LENGTH_BYTES = 2;      // certificates stay below 64 KiB

[[noreturn]] void refuse(const std::string& problem)
{
    throw InvalidCertificate(problem);
}

// Called only with bytes left.
std::uint16_t takeTag(ByteView& bytes)
{
    std::uint16_t tag = bytes[0];
    std::size_t size = 1;
    // For example, a first byte of 0x7F has all five low bits set, so with 0x4E after it the tag
    // becomes 0x7F4E; likewise 0x5F 0x20 gives 0x5F20.
    if ((bytes[0] & MULTI_BYTE_TAG) == MULTI_BYTE_TAG) {
        if (bytes.size() < 2) {
            refuse("tag " + tagText(tag) + " is cut off");
        }
        if ((bytes[1] & TAG_CONTINUES) != 0) {
            refuse("tags longer than two bytes are not used: " + tagText(tag) + tagText(bytes[1]) + "...");
        }
        tag = static_cast<std::uint16_t>(tag << 8 | bytes[1]);
        size = 2;
    }
    bytes = bytes.subspan(size);
    return tag;
}

// DER asks for the shortest form, so a long form that would fit a shorter one is refused too.
std::size_t takeLength(ByteView& bytes, std::uint16_t tag)
{
    const std::string where = "length of " + tagText(tag);
    if (bytes.empty()) {
        refuse(where + " is missing");
    }
    const std::uint8_t first = bytes[0];
    if ((first & LONG_LENGTH_FORM) == 0) {
        bytes = bytes.subspan(1);
        return first;
    }
    // The low seven bits count the length bytes: 0x81 takes one and 0x82 takes two, while 0x80 and
    // 0x83 upwards are refused.
    const std::size_t count = first & ~LONG_LENGTH_FORM;
    if (count == 0 || count > MAX_LENGTH_BYTES) {
        refuse(where + ": length byte " + tagText(first) + " is not used in certificates");
    }
    if (bytes.size() < 1 + count) {
        refuse(where + " is cut off");
    }
    std::size_t length = 0;
    for (std::size_t index = 1; index <= count; ++index) {
        length = length << 8 | bytes[index];
    }
    // For example, 0x81 0x50 is refused because 0x50 fits the short form, and 0x82 0x00 0xFF is
    // refused because 0xFF fits after 0x81.
    const std::size_t shortestLimit = count == 1 ? 0x80 : 0x100;
    if (length < shortestLimit) {
        refuse(where + ": " + std::to_string(length) + " is not in its shortest form");
    }
    bytes = bytes.subspan(1 + count);
    return length;
}

} // namespace

std::string tagText(std::uint16_t tag)
{
    const auto low = static_cast<std::uint8_t>(tag);
    return testhex::toHex(tag > 0xFF ? Bytes{static_cast<std::uint8_t>(tag >> 8), low} : Bytes{low});
}

Tlv TlvReader::read(std::uint16_t expectedTag)
{
    if (rest.empty()) {
        refuse(tagText(expectedTag) + " is missing");
    }
    // Works on a copy, so rest moves only after the whole object has passed; a refused read leaves
    // the reader where it was.
    ByteView cursor = rest;
    const std::uint16_t tag = takeTag(cursor);
    // The tag is compared before the length is read, so a wrong object is reported as such even
    // when its length is also bad.
    if (tag != expectedTag) {
        refuse("expected tag " + tagText(expectedTag) + ", found " + tagText(tag));
    }
    const std::size_t length = takeLength(cursor, tag);
    if (length > cursor.size()) {
        refuse(tagText(tag) + ": length " + std::to_string(length) + " runs past the end ("
               + std::to_string(cursor.size()) + " bytes left)");
    }
    // Counts the bytes taken by tag and length: for 5F 20 10 followed by 16 value bytes,
    // headerSize is 3 and encoded spans 19 bytes.
    const std::size_t headerSize = rest.size() - cursor.size();
    const Tlv tlv{tag, cursor.first(length), rest.first(headerSize + length)};
    rest = rest.subspan(headerSize + length);
    return tlv;
}

Tlv TlvReader::read(std::uint16_t expectedTag, std::size_t valueSize)
{
    const Tlv tlv = read(expectedTag);
    if (tlv.value.size() != valueSize) {
        refuse(tagText(expectedTag) + " must hold " + std::to_string(valueSize) + " bytes, holds "
               + std::to_string(tlv.value.size()));
    }
    return tlv;
}

// container only names the enclosing object in the message.
void TlvReader::expectEnd(const std::string& container) const
{
    if (!rest.empty()) {
        refuse(std::to_string(rest.size()) + " unexpected bytes after the last field of " + container);
    }
}

} // namespace ddd

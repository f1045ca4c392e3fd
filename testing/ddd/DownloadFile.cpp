/*
 * Parses a download file as consecutive records, each a 5-byte header and a value, advancing by
 * header plus length until the file ends. The first record with a short header, the reserved
 * length FF FF, a short value or an appendix above 03 stops parsing. It throws MalformedFile
 * naming that record's offset.
 */
#include "DownloadFile.h"

#include <string>

namespace ddd {
namespace {

constexpr std::size_t HEADER_SIZE = 5; // FID (2), appendix (1), length (2)
constexpr std::size_t RESERVED_LENGTH = 0xFFFF;

[[noreturn]] void malformed(std::size_t offset, const std::string& problem)
{
    throw MalformedFile("malformed download file: record at offset " + std::to_string(offset) + ": " + problem);
}

std::uint16_t bigEndian16(std::span<const std::uint8_t> bytes)
{
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

Appendix appendixOf(std::uint8_t byte, std::size_t offset)
{
    if (byte > static_cast<std::uint8_t>(Appendix::GEN2_SIGNATURE)) {
        malformed(offset, "unknown appendix byte " + std::to_string(byte));
    }
    return static_cast<Appendix>(byte);
}

} // namespace

std::vector<Record> parseDownloadFile(std::span<const std::uint8_t> file)
{
    std::vector<Record> records;
    std::size_t offset = 0;
    while (offset < file.size()) {
        const auto rest = file.subspan(offset);
        if (rest.size() < HEADER_SIZE) {
            malformed(offset, "truncated header: " + std::to_string(rest.size()) + " of 5 bytes");
        }
        const std::size_t length = bigEndian16(rest.subspan(3, 2));
        if (length == RESERVED_LENGTH) {
            malformed(offset, "reserved length FF FF");
        }
        // The header check above keeps rest.size() at 5 or more, so this subtraction cannot wrap;
        // 12 bytes left with a length of 10 reports "7 of 10 bytes".
        if (rest.size() - HEADER_SIZE < length) {
            malformed(offset, "truncated value: " + std::to_string(rest.size() - HEADER_SIZE) + " of "
                                  + std::to_string(length) + " bytes");
        }
        const auto value = rest.subspan(HEADER_SIZE, length);
        records.push_back({bigEndian16(rest), appendixOf(rest[2], offset), Bytes(value.begin(), value.end())});
        // A record at offset 0 with a 3-byte value puts the next one at offset 8.
        offset += HEADER_SIZE + length;
    }
    return records;
}

} // namespace ddd

/*
 * Splits a download into tag-length-value records. Each starts with a 5-byte header: a two-byte
 * FID, a one-byte appendix and a two-byte big-endian length. readRecords walks the offsets, and
 * readRecord checks each header against the catalogue. Any fault throws UnreadableDownload, which
 * carries the offset. Values are views into the file, so the file must outlive the records.
 */
#include "Records.h"

#include "verifier/verifyDownload.h"

#include "FileCatalogue.h"

namespace merlocard::verifier {
namespace {

constexpr std::size_t HEADER_SIZE = 5;
constexpr std::uint16_t RESERVED_LENGTH = 0xFFFF;
constexpr std::uint8_t LAST_APPENDIX = 0x03;

bool isKnownTag(const Record& record)
{
    if (record.appendix > LAST_APPENDIX) {
        return false;
    }
    const CatalogueEntry* entry = findEntry(record.application(), record.fid);
    // A signature record for a file the catalogue never signs is an unknown tag.
    return entry != nullptr && !(record.isSignature() && entry->signing == Signing::NEVER);
}

Record readRecord(ByteView file, std::size_t offset)
{
    const ByteView rest = file.subspan(offset);
    if (rest.size() < HEADER_SIZE) {
        throw UnreadableDownload(offset, "record header cut short (" + std::to_string(rest.size()) + " bytes left)");
    }
    // Built with an empty value only to test the tag before the length is read.
    const Record header{offset, bigEndian16(rest), rest[2], {}};
    if (!isKnownTag(header)) {
        throw UnreadableDownload(offset, "unknown tag " + hexText(rest.first(3)));
    }
    const std::uint16_t length = bigEndian16(rest.subspan(3));
    if (length == RESERVED_LENGTH) {
        throw UnreadableDownload(offset, "reserved length FF FF");
    }
    // At least 5 bytes remain here, so the subtraction cannot wrap. For example, with 10 bytes
    // left and a length of 6, 6 > 5 throws.
    if (length > rest.size() - HEADER_SIZE) {
        throw UnreadableDownload(offset, "record of " + std::to_string(length) + " bytes runs past the end of the file ("
                                             + std::to_string(rest.size() - HEADER_SIZE) + " left)");
    }
    return {offset, header.fid, header.appendix, rest.subspan(HEADER_SIZE, length)};
}

} // namespace

UnreadableDownload::UnreadableDownload(std::size_t offset, const std::string& reason)
    : std::runtime_error("not a card download: offset " + std::to_string(offset) + ": " + reason), at(offset)
{
}

std::vector<Record> readRecords(ByteView file)
{
    if (file.empty()) {
        throw UnreadableDownload(0, "empty file");
    }
    std::vector<Record> records;
    // The step runs after the body, so records.back() is always the record just read. The offset
    // then lands exactly on the next header or on the file's end.
    for (std::size_t offset = 0; offset < file.size(); offset += HEADER_SIZE + records.back().value.size()) {
        records.push_back(readRecord(file, offset));
    }
    return records;
}

} // namespace merlocard::verifier

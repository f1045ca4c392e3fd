#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "SmartCard.h"

// Records of the card download file: tag (FID and appendix), 16-bit length, value.
// Every function runs inside the caller's transaction and opens none.
namespace merlocard::esm {

// How the files of one application become records: the appendices of the tags and the length of the card's
// signatures (RSA in the first-generation application, ECDSA r||s on the card's curve in the second).
struct RecordFormat {
    std::uint8_t contentAppendix;
    std::uint8_t signatureAppendix;
    std::size_t signatureSize;
};

inline constexpr RecordFormat G1_RECORDS{0x00, 0x01, 128};

inline constexpr RecordFormat g2Records(std::size_t signatureSize)
{
    return {0x02, 0x03, signatureSize};
}

// Appendix 00 for content, 01 for a signature.
std::vector<std::uint8_t> createTLV(const std::vector<std::uint8_t>& fid, const std::vector<std::uint8_t>& data,
                                    bool isSignature);

void appendRecord(std::vector<std::uint8_t>& records, const std::vector<std::uint8_t>& fid, std::uint8_t appendix,
                  const std::vector<std::uint8_t>& data);
// Tag, length and value.
std::size_t recordSize(const std::vector<std::uint8_t>& fid, std::size_t valueSize);
// The file's records: its content and, for a signed file, the card's signature.
std::size_t recordsSize(const std::vector<std::uint8_t>& fid, std::uint64_t length, bool isSigned,
                        const RecordFormat& format);

// Downloads the file that the caller has just selected: appends its content record and, for a signed file, the
// record of the card's signature over the whole file, to `records`. Returns the content.
std::vector<std::uint8_t> downloadSelectedEntry(zizu_rav::SmartCard& card,
                                                zizu_rav::SmartCard::TransactionGuard& guard,
                                                const std::vector<std::uint8_t>& fid, std::uint64_t length,
                                                bool isSigned, const RecordFormat& format,
                                                std::vector<std::uint8_t>& records);

// A file downloaded by downloadSelectedEntrySignedIfAccepted: its content, and whether the card signed it.
struct DownloadedEntry {
    std::vector<std::uint8_t> content;
    bool isSigned;
};

// As downloadSelectedEntry for a signed file, for a file that older downloads stored unsigned: a card that refuses
// to hash or to sign it gives its content record alone.
DownloadedEntry downloadSelectedEntrySignedIfAccepted(zizu_rav::SmartCard& card,
                                                      zizu_rav::SmartCard::TransactionGuard& guard,
                                                      const std::vector<std::uint8_t>& fid, std::uint64_t length,
                                                      const RecordFormat& format, std::vector<std::uint8_t>& records);

// The first-generation records of one file, which they select first.
// The content record.
std::vector<std::uint8_t> downloadESMEntryUnsigned(zizu_rav::SmartCard& card,
                                                   zizu_rav::SmartCard::TransactionGuard& guard,
                                                   const std::vector<std::uint8_t>& fid, std::uint64_t length);

// The content record, or nothing when the card refuses to select the file.
std::vector<std::uint8_t> downloadESMEntryUnsignedIgnoreEFSelectError(zizu_rav::SmartCard& card,
                                                                       zizu_rav::SmartCard::TransactionGuard& guard,
                                                                       const std::vector<std::uint8_t>& fid,
                                                                       std::uint64_t length);

// The content record followed by the record of the card's signature over the whole file.
std::vector<std::uint8_t> downloadESMEntrySigned(zizu_rav::SmartCard& card,
                                                 zizu_rav::SmartCard::TransactionGuard& guard,
                                                 const std::vector<std::uint8_t>& fid, std::uint64_t length);

} // namespace merlocard::esm

/*
 * Turns card files into download records. appendRecord writes the FID, the appendix, a big-endian
 * 16-bit length and the value. downloadSelectedEntry reads the file the caller selected; for a
 * signed file it has the card hash the file before the read and sign the hash after it, then
 * appends the content and signature records. The SignedIfAccepted variant falls back to content
 * alone when either command is refused. The downloadESMEntry functions select the file first and
 * build first-generation records into a buffer sized beforehand.
 */
#include "esm.h"

#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "BigEndian.h"
#include "cardRefusal.h"
#include "fs.h"
#include "utils.h"

namespace merlocard::esm {

namespace {

using Bytes = std::vector<std::uint8_t>;

const zizu_rav::CommandApdu PERFORM_HASH_OF_FILE{0x80, 0x2A, 0x90, 0x00, zizu_rav::CommandApdu::NO_LE, {}};

zizu_rav::CommandApdu computeDigitalSignature(std::size_t signatureSize)
{
    // Le is the expected signature length. CommandApdu rejects anything above 256 and encodes 256
    // as 00.
    return {0x00, 0x2A, 0x9E, 0x9A, static_cast<std::uint16_t>(signatureSize), {}};
}

std::string statusText(const zizu_rav::ResponseApdu& response)
{
    std::string text(1, '(');
    text += zizu_rav::statusWordAndBytesText(response);
    text += ')';
    return text;
}

[[noreturn]] void failDownload(const std::string& reason)
{
    throw std::runtime_error("merlocard::esm::downloadESMEntrySigned(): Failed to download entry: " + reason);
}

void hashCurrentFile(const zizu_rav::SmartCard& card)
{
    const auto response = card.transmit(PERFORM_HASH_OF_FILE);
    if (!zizu_rav::isNormalProcessing(response)) {
        failDownload("Card did not accept hashing command " + statusText(response));
    }
}

Bytes signStoredHash(const zizu_rav::SmartCard& card, std::size_t signatureSize)
{
    auto response = card.transmit(computeDigitalSignature(signatureSize));
    if (!zizu_rav::isNormalProcessing(response)) {
        failDownload("Failed to sign " + statusText(response));
    }
    // A signature of any other length is rejected, so a signature record always holds
    // format.signatureSize bytes, as recordsSize reserved.
    if (response.data.size() != signatureSize) {
        failDownload("Signature has unexpected size. Expected " + std::to_string(signatureSize) + ", got "
                     + std::to_string(response.data.size()));
    }
    return std::move(response.data);
}

} // namespace

Bytes createTLV(const Bytes& fid, const Bytes& data, bool isSignature)
{
    Bytes record;
    record.reserve(recordSize(fid, data.size()));
    appendRecord(record, fid, isSignature ? G1_RECORDS.signatureAppendix : G1_RECORDS.contentAppendix, data);
    return record;
}

void appendRecord(Bytes& records, const Bytes& fid, std::uint8_t appendix, const Bytes& data)
{
    // The length field is 16 bits: 65535 bytes pass, and 65536 throws before anything is appended,
    // leaving records unchanged.
    if (data.size() > std::numeric_limits<std::uint16_t>::max()) {
        throw std::runtime_error("merlocard::esm::createTLV(): Cannot write length of data: too large");
    }
    records.insert(records.end(), fid.begin(), fid.end());
    records.push_back(appendix);
    appendBigEndian16(records, static_cast<std::uint16_t>(data.size()));
    records.insert(records.end(), data.begin(), data.end());
}

std::size_t recordSize(const Bytes& fid, std::size_t valueSize)
{
    // FID bytes, one appendix byte, two length bytes, then the value: a 2-byte FID with 143 value
    // bytes gives 148.
    return fid.size() + 1 + 2 + valueSize;
}

std::size_t recordsSize(const Bytes& fid, std::uint64_t length, bool isSigned, const RecordFormat& format)
{
    return recordSize(fid, length) + (isSigned ? recordSize(fid, format.signatureSize) : 0);
}

Bytes downloadSelectedEntry(zizu_rav::SmartCard& card, zizu_rav::SmartCard::TransactionGuard& guard,
                            const Bytes& fid, std::uint64_t length, bool isSigned, const RecordFormat& format,
                            Bytes& records)
{
    if (!isSigned) {
        Bytes content = zizu_rav_merlo::fs::readEFBinary(card, guard, length);
        appendRecord(records, fid, format.contentAppendix, content);
        return content;
    }
    // The hash must precede the signature command, which signs what the card hashed. Both records
    // are appended only after all three commands succeed, so a failure leaves records unchanged.
    hashCurrentFile(card);
    Bytes content = zizu_rav_merlo::fs::readEFBinary(card, guard, length);
    const Bytes signature = signStoredHash(card, format.signatureSize);
    appendRecord(records, fid, format.contentAppendix, content);
    appendRecord(records, fid, format.signatureAppendix, signature);
    return content;
}

DownloadedEntry downloadSelectedEntrySignedIfAccepted(zizu_rav::SmartCard& card,
                                                      zizu_rav::SmartCard::TransactionGuard& guard, const Bytes& fid,
                                                      std::uint64_t length, const RecordFormat& format, Bytes& records)
{
    // When the card refuses the hash, no signature is requested. A refused signature after an
    // accepted hash likewise leaves only the content record.
    const bool hashed = acceptedByCard([&card] { hashCurrentFile(card); });
    Bytes content = zizu_rav_merlo::fs::readEFBinary(card, guard, length);
    std::optional<Bytes> signature;
    if (hashed) {
        acceptedByCard([&] { signature = signStoredHash(card, format.signatureSize); });
    }
    appendRecord(records, fid, format.contentAppendix, content);
    if (signature) {
        appendRecord(records, fid, format.signatureAppendix, *signature);
    }
    // isSigned tells the caller whether a signature record follows the content.
    return {std::move(content), signature.has_value()};
}

namespace {

Bytes firstGenerationRecords(zizu_rav::SmartCard& card, zizu_rav::SmartCard::TransactionGuard& guard,
                             const Bytes& fid, std::uint64_t length, bool isSigned)
{
    Bytes records;
    // The exact size is reserved so appending allocates once. For a 2-byte FID and 1000 signed
    // bytes: 1005 + 133 = 1138.
    records.reserve(recordsSize(fid, length, isSigned, G1_RECORDS));
    downloadSelectedEntry(card, guard, fid, length, isSigned, G1_RECORDS, records);
    return records;
}

} // namespace

Bytes downloadESMEntryUnsigned(zizu_rav::SmartCard& card, zizu_rav::SmartCard::TransactionGuard& guard,
                               const Bytes& fid, std::uint64_t length)
{
    zizu_rav_merlo::fs::selectEFUnderDF(card, fid, guard);
    return firstGenerationRecords(card, guard, fid, length, false);
}

Bytes downloadESMEntryUnsignedIgnoreEFSelectError(zizu_rav::SmartCard& card,
                                                  zizu_rav::SmartCard::TransactionGuard& guard, const Bytes& fid,
                                                  std::uint64_t length)
{
    // Reading after a refusal would take the bytes of whatever file is current; a file not downloaded has no record.
    if (!acceptedByCard([&] { zizu_rav_merlo::fs::selectEFUnderDF(card, fid, guard); })) {
        return {};
    }
    return firstGenerationRecords(card, guard, fid, length, false);
}

Bytes downloadESMEntrySigned(zizu_rav::SmartCard& card, zizu_rav::SmartCard::TransactionGuard& guard,
                             const Bytes& fid, std::uint64_t length)
{
    zizu_rav_merlo::fs::selectEFUnderDF(card, fid, guard);
    return firstGenerationRecords(card, guard, fid, length, true);
}

} // namespace merlocard::esm

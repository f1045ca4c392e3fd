/*
 * APDU helpers over SmartCard: hex text for bytes and status words, chunked READ BINARY, a
 * send-and-compare check, parsing raw command bytes into a CommandApdu, and reading a DER length
 * header. Every card call goes through SmartCard::transmit, so callers must hold the card's
 * transaction. Failures throw Error, or std::invalid_argument for malformed command bytes.
 */
#include "utils.h"

#include <algorithm>
#include <stdexcept>

#include "Error.h"
#include "SmartCard.h"

namespace zizu_rav {
namespace {

// P1's top bit would switch READ BINARY to short-file-identifier addressing.
constexpr std::uint64_t MAX_READ_OFFSET = 0x7FFF;
// A short Le byte asks for 1 to 256 bytes; a longer chunk would wrap.
constexpr std::uint64_t MAX_SHORT_LE = 256;

class UnexpectedResponseError : public Error {
public:
    // The message shows the command, expected and received bytes in lower-case hex, followed by
    // the caller's location.
    UnexpectedResponseError(const CommandApdu& command, const std::vector<std::uint8_t>& expected,
                            const ResponseApdu& received, const char* file, int line, const char* function)
        : Error("transmitApduWithExpectedResponse(): Unexpected response to command '"
                + bytes2hexstr(command.toBytes()) + "' - expected '" + bytes2hexstr(expected) + "', got '"
                + bytes2hexstr(received.toBytes()) + "'" + locationSuffix(file, line, function))
    {
    }
};

constexpr std::size_t HEADER_SIZE = 4;

// A short Le byte of 00 asks for 256 bytes.
std::uint16_t leOf(std::uint8_t byte)
{
    return byte == 0 ? 256 : byte;
}

// The ISO/IEC 7816-4 short cases: header; header and Le; header, Lc and data; header, Lc, data and Le.
CommandApdu commandFromBytes(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() < HEADER_SIZE) {
        throw std::invalid_argument("Command APDU must have > 3 bytes");
    }
    // Case 1, header only: no Le and no data.
    CommandApdu command{bytes[0], bytes[1], bytes[2], bytes[3], CommandApdu::NO_LE, {}};
    if (bytes.size() == HEADER_SIZE) {
        return command;
    }
    if (bytes.size() == HEADER_SIZE + 1) {
        command.le = leOf(bytes[HEADER_SIZE]);
        return command;
    }
    // More than five bytes means case 3 or 4, so the fifth byte is Lc.
    const std::size_t lc = bytes[HEADER_SIZE];
    const std::string size = "Command APDU size " + std::to_string(bytes.size());
    if (lc == 0) {
        throw std::invalid_argument(size + " has Lc 0: command data needs Lc 1 to 255");
    }
    // Example: 00 A4 04 00 02 3F 00 has Lc 2 and dataEnd 7, so its data is 3F 00 and it has no Le.
    // An eighth byte would be read as Le.
    const std::size_t dataEnd = HEADER_SIZE + 1 + lc;
    if (bytes.size() != dataEnd && bytes.size() != dataEnd + 1) {
        throw std::invalid_argument(size + " does not match Lc " + std::to_string(lc) + " (expected "
                                    + std::to_string(dataEnd) + " or " + std::to_string(dataEnd + 1) + " bytes)");
    }
    command.data.assign(bytes.begin() + HEADER_SIZE + 1, bytes.begin() + static_cast<std::ptrdiff_t>(dataEnd));
    if (bytes.size() == dataEnd + 1) {
        command.le = leOf(bytes.back());
    }
    return command;
}

} // namespace

// The expected reply when a command returns no data, only 90 00.
const std::vector<std::uint8_t> APDU_RESPONSE_OK{0x90, 0x00};

std::string bytes2hexstr(const std::vector<std::uint8_t>& bytes)
{
    // Two lower-case digits per byte, high nibble first: 0A FF gives "0aff", and an empty vector
    // gives "".
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0x0F];
    }
    return text;
}

bool isNormalProcessing(const ResponseApdu& response)
{
    // Only 90 00 counts as normal; 61 xx or 63 xx do not.
    return response.sw1 == 0x90 && response.sw2 == 0x00;
}

std::string statusWordText(const ResponseApdu& response)
{
    return "SW1: 0x" + bytes2hexstr({response.sw1}) + ", SW2: 0x" + bytes2hexstr({response.sw2});
}

std::string statusWordAndBytesText(const ResponseApdu& response)
{
    return statusWordText(response) + ", bytes: " + bytes2hexstr(response.toBytes());
}

std::vector<std::uint8_t> readBinary(const SmartCard& card, std::uint64_t length, std::uint64_t blockLength)
{
    std::vector<std::uint8_t> result;
    if (length == 0) {
        return result;
    }
    if (blockLength == 0 || blockLength > MAX_SHORT_LE) {
        throw Error("readBinary(): Invalid block length: " + std::to_string(blockLength) + " for a read of "
                    + std::to_string(length) + " bytes" + ZIZU_LOCATION());
    }
    // The last chunk's offset must fit. Example: 1000 bytes in blocks of 256 last start at 999 /
    // 256 * 256 = 768. For 0x8100 bytes the last chunk would start at 0x8000, which is refused
    // before anything is sent.
    if ((length - 1) / blockLength * blockLength > MAX_READ_OFFSET) {
        throw Error("readBinary(): Offset beyond " + std::to_string(MAX_READ_OFFSET) + " needed to read "
                    + std::to_string(length) + " bytes" + ZIZU_LOCATION());
    }
    result.reserve(length);
    for (std::uint64_t offset = 0; offset < length;) {
        const std::uint64_t chunk = std::min(blockLength, length - offset);
        // P1 and P2 carry the offset, high byte first. Le is chunk % 256, so a full 256-byte chunk
        // sends 00, which means 256.
        const ResponseApdu response = card.transmit(CommandApdu{0x00, 0xB0, static_cast<std::uint8_t>(offset >> 8),
                                                                static_cast<std::uint8_t>(offset & 0xFF),
                                                                static_cast<std::uint16_t>(chunk % 256), {}});
        result.insert(result.end(), response.data.begin(), response.data.end());
        // Only a whole chunk keeps the following ones at the right offsets.
        if (response.data.size() != chunk) {
            // The length reported is every byte collected so far, this chunk included.
            throw Error("readBinary(): Invalid length: " + std::to_string(result.size()) + ZIZU_LOCATION());
        }
        if (!isNormalProcessing(response)) {
            throw Error("readBinary(): Smartcard returned error (" + statusWordText(response) + ") at offset "
                        + std::to_string(offset) + ZIZU_LOCATION());
        }
        offset += chunk;
    }
    return result;
}

void transmitApduWithExpectedResponse(const SmartCard& card, const CommandApdu& command,
                                      const std::vector<std::uint8_t>& expectedResponse)
{
    const ResponseApdu response = card.transmit(command);
    // Data and status word are compared together, so expectedResponse must include any data the
    // card returns.
    if (response.toBytes() != expectedResponse) {
        throw UnexpectedResponseError(command, expectedResponse, response, __FILE__, __LINE__, __func__);
    }
}

void transmitApduWithExpectedResponse(const SmartCard& card, const std::vector<std::uint8_t>& command,
                                      const std::vector<std::uint8_t>& expectedResponse)
{
    // Malformed raw bytes throw std::invalid_argument before anything is sent.
    transmitApduWithExpectedResponse(card, commandFromBytes(command), expectedResponse);
}

std::size_t readDataLengthFromAsn1(const SmartCard& card)
{
    // Reads the first four bytes of the current file: the tag, the length form and two length
    // bytes.
    const ResponseApdu response = card.transmit(CommandApdu{0x00, 0xB0, 0x00, 0x00, 4, {}});
    const auto& header = response.data;
    if (header.size() < 4) {
        throw Error("readDataLengthFromAsn1(): DER header needs 4 bytes, got " + std::to_string(header.size())
                    + ZIZU_LOCATION());
    }
    if (header[0] != 0x30) {
        throw Error("readDataLengthFromAsn1(): First byte must be SEQUENCE (0x30), but is 0x"
                    + bytes2hexstr({header[0]}) + ZIZU_LOCATION());
    }
    if (header[1] != 0x82) {
        throw Error("readDataLengthFromAsn1(): Second byte must be two-byte length indicator (0x82), but is 0x"
                    + bytes2hexstr({header[1]}) + ZIZU_LOCATION());
    }
    // The length counts the 4-byte header too: 30 82 01 2C gives 0x12C + 4 = 304.
    const std::size_t length = header[2] * 256u + header[3] + 4u;
    // Accepted totals run from 128 to 3840 bytes.
    if (length < 0x80 || length > 0xF00) {
        throw Error("readDataLengthFromAsn1(): Unexpected data length in DER header: " + std::to_string(length)
                    + ZIZU_LOCATION());
    }
    return length;
}

} // namespace zizu_rav

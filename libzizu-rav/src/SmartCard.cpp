/*
 * Connects to a card through PC/SC and exchanges APDUs with it. SmartCard opens the connection and
 * hands the handle to CardImpl, which reads the reader's feature list, sends command bytes,
 * follows 61 xx replies with GET RESPONSE and drives PIN-pad verification through SCardControl.
 * transmit and transmitCTL send only while a TransactionGuard holds the shared
 * transactionInProgress flag. Every reply passes through toResponse, which splits off the status
 * word and throws for any SW1 not on its accepted list.
 */
#include "SmartCard.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "CardImpl.h"
#include "Error.h"
#include "utils.h"

namespace zizu_rav {
namespace {

constexpr std::size_t RECEIVE_BUFFER_SIZE = 258; // 256 data bytes and the status word
constexpr std::size_t FEATURE_BUFFER_SIZE = 256;
// A card that keeps answering 61 xx must not make us collect without end: no chain needs
// more than 256 GET RESPONSE exchanges of 256 bytes for the largest response.
constexpr std::size_t MAX_RESPONSE_DATA = 65536;
constexpr std::size_t MAX_GET_RESPONSES = MAX_RESPONSE_DATA / 256;

std::pair<SCARDHANDLE, DWORD> connectToCard(const Context& context, const std::string& readerName)
{
    SCARDHANDLE handle = 0;
    DWORD activeProtocol = 0;
    // Shared mode leaves the reader open to other applications; the service picks T0 or T1 and
    // reports its choice in activeProtocol.
    SCARD_CALL_AS("connectToCard", SCardConnect, context.contextHandle, readerName.c_str(), SCARD_SHARE_SHARED,
                  SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &handle, &activeProtocol);
    return {handle, activeProtocol};
}

SmartCard::Protocol convertToSmartCardProtocol(DWORD activeProtocol)
{
    // Only T0 and T1 are offered at connect time, so any other value ends construction with an
    // Error.
    switch (activeProtocol) {
    case SCARD_PROTOCOL_T0:
        return SmartCard::Protocol::T0;
    case SCARD_PROTOCOL_T1:
        return SmartCard::Protocol::T1;
    default:
        throw Error("Invalid card protocol: " + std::to_string(activeProtocol) + ZIZU_LOCATION());
    }
}

// Big-endian control code from a feature value; short values are read as if zero-padded at the end.
std::uint32_t controlCodeOf(const std::uint8_t* value, std::size_t length)
{
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Example: length 2 with bytes 12 34 gives 0x12340000, and length 4 with 12 34 56 78 gives
        // 0x12345678. Bytes past the fourth are ignored.
        code = (code << 8) | (i < length ? value[i] : 0u);
    }
    return code;
}

// Reads tag-length-value entries of one tag byte, one length byte and the value. For example, 06
// 04 a b c d followed by 07 02 e f gives two features. A repeated tag keeps its last value.
std::map<DRIVER_FEATURES, std::uint32_t> parseFeatureList(const std::vector<std::uint8_t>& buffer,
                                                          std::size_t returned)
{
    std::map<DRIVER_FEATURES, std::uint32_t> features;
    const std::size_t end = std::min(returned, buffer.size());
    std::size_t offset = 0;
    while (offset + 2 <= end) {
        const std::size_t length = buffer[offset + 1];
        if (offset + 2 + length > end) {
            break; // a truncated entry ends the list
        }
        features[static_cast<DRIVER_FEATURES>(buffer[offset])] = controlCodeOf(&buffer[offset + 2], length);
        offset += 2 + length;
    }
    return features;
}

std::vector<std::uint8_t> pinVerifyStructure(const std::vector<std::uint8_t>& commandBytes, std::uint16_t lang,
                                             std::uint8_t minlen)
{
    // The extra byte counts the trailing 00 appended below. Example: a 5-byte command gives
    // ulDataLength 6 and a 25-byte block, made of 19 header bytes and 6 data bytes.
    const auto dataLength = static_cast<std::uint32_t>(commandBytes.size() + 1);
    std::vector<std::uint8_t> block{
        0x5A,                                    // bTimerOut
        0x5A,                                    // bTimerOut2
        0x02,                                    // bmFormatString: ASCII, left-justified
        0x00,                                    // bmPINBlockString
        0x00,                                    // bmPINLengthFormat
        0x0C,                                    // wPINMaxExtraDigit: maximum length
        minlen,                                  // wPINMaxExtraDigit: minimum length
        0x02,                                    // bEntryValidationCondition: validation key
        0xFF,                                    // bNumberMessage
        static_cast<std::uint8_t>(lang & 0xFF),  // wLangId, little-endian
        static_cast<std::uint8_t>(lang >> 8),
        0x00,                                    // bMsgIndex
        0x00, 0x00, 0x00,                        // bTeoPrologue
        static_cast<std::uint8_t>(dataLength & 0xFF), // ulDataLength, little-endian
        static_cast<std::uint8_t>((dataLength >> 8) & 0xFF),
        static_cast<std::uint8_t>((dataLength >> 16) & 0xFF),
        static_cast<std::uint8_t>(dataLength >> 24),
    };
    block.insert(block.end(), commandBytes.begin(), commandBytes.end());
    block.push_back(0x00);
    return block;
}

} // namespace

CardImpl::CardImpl(SCARDHANDLE cardHandle, DWORD activeProtocol) : cardHandle(cardHandle)
{
    ioRequest.dwProtocol = activeProtocol;
    ioRequest.cbPciLength = sizeof(SCARD_IO_REQUEST);
    // Features are read once, here, so readerHasPinPad and transmitBytesCTL see them from the
    // first call on.
    discoverFeatures();
}

void CardImpl::discoverFeatures()
{
    std::vector<std::uint8_t> buffer(FEATURE_BUFFER_SIZE, 0);
    DWORD returned = 0;
    try {
        SCARD_CALL_AS("CardImpl", SCardControl, cardHandle, CM_IOCTL_GET_FEATURE_REQUEST, nullptr, 0, buffer.data(),
                      static_cast<DWORD>(buffer.size()), &returned);
    } catch (const ScardError&) {
        return; // a reader without a feature list simply has no extra features
    }
    features = parseFeatureList(buffer, returned);
}

CardImpl::~CardImpl()
{
    // A zero handle is never disconnected, and SCARD_LEAVE_CARD leaves the card as it is in the
    // reader.
    if (cardHandle != 0) {
        SCardDisconnect(cardHandle, SCARD_LEAVE_CARD);
        cardHandle = 0;
    }
}

ResponseApdu CardImpl::exchange(const std::vector<std::uint8_t>& commandBytes) const
{
    std::vector<std::uint8_t> buffer(RECEIVE_BUFFER_SIZE, 0);
    // Goes in as the buffer's capacity and comes back as the count received, which toResponse
    // checks against the buffer.
    DWORD received = static_cast<DWORD>(buffer.size());
    SCARD_CALL_AS("transmitBytes", SCardTransmit, cardHandle, &ioRequest, commandBytes.data(),
                  static_cast<DWORD>(commandBytes.size()), nullptr, buffer.data(), &received);
    return toResponse(buffer, received);
}

ResponseApdu CardImpl::transmitBytes(const std::vector<std::uint8_t>& commandBytes) const
{
    ResponseApdu response = exchange(commandBytes);
    // toResponse accepts 61 xx, so a chained reply arrives here and is completed in place. Other
    // accepted status words are returned unchanged.
    if (response.sw1 == 0x61) {
        getMoreResponseData(response);
    }
    return response;
}

// Example: the 3 received bytes 41 90 00 give data 41 and status 90 00. Fewer than 2 bytes cannot
// hold a status word, so they throw.
ResponseApdu CardImpl::toResponse(std::vector<std::uint8_t>& buffer, std::size_t length) const
{
    if (length > buffer.size()) {
        throw Error("SCardTransmit: received more bytes than buffer size" + ZIZU_LOCATION());
    }
    buffer.resize(length);
    if (buffer.size() < 2) {
        throw std::invalid_argument("Need at least 2 bytes for creating ResponseApdu");
    }
    ResponseApdu response{buffer[buffer.size() - 2], buffer[buffer.size() - 1],
                          std::vector<std::uint8_t>(buffer.begin(), buffer.end() - 2)};
    // The caller judges the accepted SW1 values. 6C asks for a corrected Le and is not retried.
    switch (response.sw1) {
    case 0x61:
    case 0x63:
    case 0x64:
    case 0x67:
    case 0x69:
    case 0x6A:
    case 0x90:
        return response;
    case 0x6C:
        throw Error("Wrong LE length (SW1=0x6C) in response, please set LE" + ZIZU_LOCATION());
    default:
        throw Error("Error response: '" + bytes2hexstr({response.sw1, response.sw2}) + "', protocol "
                    + std::to_string(ioRequest.dwProtocol) + ZIZU_LOCATION());
    }
}

void CardImpl::getMoreResponseData(ResponseApdu& response) const
{
    std::uint8_t sw1 = response.sw1;
    std::uint8_t sw2 = response.sw2;
    // Each pass sends GET RESPONSE with Le set to the previous SW2, so 61 10 asks for 16 bytes and
    // 61 00 asks for 256.
    for (std::size_t exchanges = 0; sw1 == 0x61; ++exchanges) {
        if (exchanges == MAX_GET_RESPONSES) {
            throw Error("GET RESPONSE: still more data after " + std::to_string(MAX_GET_RESPONSES) + " exchanges"
                        + ZIZU_LOCATION());
        }
        const ResponseApdu more = exchange({0x00, 0xC0, 0x00, 0x00, sw2});
        if (response.data.size() + more.data.size() > MAX_RESPONSE_DATA) {
            throw Error("GET RESPONSE: response data exceeds " + std::to_string(MAX_RESPONSE_DATA) + " bytes"
                        + ZIZU_LOCATION());
        }
        response.data.insert(response.data.end(), more.data.begin(), more.data.end());
        sw1 = more.sw1;
        sw2 = more.sw2;
    }
    response.sw1 = 0x90;
    response.sw2 = 0x00;
}

ResponseApdu CardImpl::transmitBytesCTL(const std::vector<std::uint8_t>& commandBytes, std::uint16_t lang,
                                        std::uint8_t minlen) const
{
    const std::vector<std::uint8_t> block = pinVerifyStructure(commandBytes, lang, minlen);
    // With VERIFY_PIN_START the reader is driven in two steps, start then finish. Otherwise
    // VERIFY_PIN_DIRECT is used, and features.at throws std::out_of_range when neither is listed,
    // so check readerHasPinPad first.
    const DRIVER_FEATURES verify =
        features.contains(DRIVER_FEATURES::VERIFY_PIN_START) ? DRIVER_FEATURES::VERIFY_PIN_START
                                                           : DRIVER_FEATURES::VERIFY_PIN_DIRECT;
    const std::uint32_t verifyCode = features.at(verify);

    std::vector<std::uint8_t> buffer(RECEIVE_BUFFER_SIZE, 0);
    DWORD returned = static_cast<DWORD>(buffer.size());
    SCARD_CALL_AS("transmitBytesCTL", SCardControl, cardHandle, verifyCode, block.data(),
                  static_cast<DWORD>(block.size()), buffer.data(), static_cast<DWORD>(buffer.size()), &returned);
    if (const auto finish = features.find(DRIVER_FEATURES::VERIFY_PIN_FINISH); finish != features.end()) {
        // returned is reset to the capacity before the buffer is reused. The finish reply
        // overwrites the start reply, and only the finish reply is returned.
        returned = static_cast<DWORD>(buffer.size());
        SCARD_CALL_AS("transmitBytesCTL", SCardControl, cardHandle, finish->second, nullptr, 0, buffer.data(),
                      static_cast<DWORD>(buffer.size()), &returned);
    }
    return toResponse(buffer, returned);
}

SmartCard::TransactionGuard::TransactionGuard(const CardImpl& card, bool& inProgress)
    : card(card), inProgress(inProgress)
{
    // inProgress is set only after the begin call succeeds, so after a failed begin transmit still
    // refuses to send.
    SCARD_CALL_AS("beginTransaction", SCardBeginTransaction, card.cardHandle);
    inProgress = true;
}

SmartCard::TransactionGuard::~TransactionGuard()
{
    // Cleared before ending, so transmit refuses from here on even if the end call fails.
    inProgress = false;
    try {
        SCARD_CALL_AS("endTransaction", SCardEndTransaction, card.cardHandle, SCARD_LEAVE_CARD);
    } catch (const std::exception&) {
        // Ending is best effort: the service ends a transaction anyway when the card goes away.
    }
}

SmartCard::SmartCard(const std::shared_ptr<Context>& ctx, const std::string& readerName,
                     const std::vector<std::uint8_t>& atr)
    : context(ctx)
{
    if (!context) {
        throw std::invalid_argument("SmartCard needs a PC/SC context to connect to " + readerName);
    }
    const auto [handle, activeProtocol] = connectToCard(*context, readerName);
    // card is built before the protocol is converted, so if the conversion throws, the CardImpl
    // member's destructor still disconnects the handle.
    card = std::make_unique<CardImpl>(handle, activeProtocol);
    protocol = convertToSmartCardProtocol(activeProtocol);
    atrBytes = atr;
}

// Defined here, where CardImpl is complete, so unique_ptr can delete it. Members are destroyed in
// reverse order, card before context, so the card is disconnected while the context is still held.
SmartCard::~SmartCard() = default;

SmartCard::TransactionGuard SmartCard::beginTransaction()
{
    // Returned as a prvalue, so under C++17 the non-copyable guard needs no copy or move. It
    // refers to this SmartCard's card and flag, so it must not outlive them.
    return TransactionGuard(*card, transactionInProgress);
}

ResponseApdu SmartCard::transmit(const CommandApdu& command) const
{
    // The flag lives in this SmartCard and is shared by reference with the guard, which is the
    // only code that sets it true.
    if (!transactionInProgress) {
        throw std::logic_error("Call SmartCard::transmit() inside a transaction" + ZIZU_LOCATION());
    }
    return card->transmitBytes(command.toBytes());
}

ResponseApdu SmartCard::transmitCTL(const CommandApdu& command, std::uint16_t lang, std::uint8_t minlen) const
{
    if (!transactionInProgress) {
        throw std::logic_error("Call SmartCard::transmit() inside a transaction" + ZIZU_LOCATION());
    }
    return card->transmitBytesCTL(command.toBytes(), lang, minlen);
}

bool SmartCard::readerHasPinPad() const
{
    // Either verify feature is enough, matching the two paths transmitBytesCTL can take.
    return card->features.contains(DRIVER_FEATURES::VERIFY_PIN_START)
        || card->features.contains(DRIVER_FEATURES::VERIFY_PIN_DIRECT);
}

} // namespace zizu_rav

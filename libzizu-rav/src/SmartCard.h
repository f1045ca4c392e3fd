#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <reader.h>
#include <winscard.h>

#include "Apdu.h"
#include "Context.h"

namespace zizu_rav {

// Feature tags of a reader's PC/SC part 10 feature list; other tags are kept by value.
enum class DRIVER_FEATURES : std::uint8_t {
    VERIFY_PIN_START = FEATURE_VERIFY_PIN_START,
    VERIFY_PIN_FINISH = FEATURE_VERIFY_PIN_FINISH,
    VERIFY_PIN_DIRECT = FEATURE_VERIFY_PIN_DIRECT,
};

// The open connection itself: card handle, protocol control information and reader features.
class CardImpl {
public:
    CardImpl(SCARDHANDLE cardHandle, DWORD activeProtocol);
    ~CardImpl();
    CardImpl(const CardImpl&) = delete;
    CardImpl& operator=(const CardImpl&) = delete;

    ResponseApdu transmitBytes(const std::vector<std::uint8_t>& commandBytes) const;
    ResponseApdu transmitBytesCTL(const std::vector<std::uint8_t>& commandBytes, std::uint16_t lang,
                                  std::uint8_t minlen) const;
    ResponseApdu toResponse(std::vector<std::uint8_t>& buffer, std::size_t length) const;
    void getMoreResponseData(ResponseApdu& response) const;

    SCARDHANDLE cardHandle = 0;
    SCARD_IO_REQUEST ioRequest{};
    std::map<DRIVER_FEATURES, std::uint32_t> features;

private:
    ResponseApdu exchange(const std::vector<std::uint8_t>& commandBytes) const;
    void discoverFeatures();
};

class SmartCard {
public:
    enum class Protocol : std::uint32_t { T0 = 0, T1 = 1 };

    // Ends the card's transaction when it goes out of scope; proof for callers that one is open.
    class TransactionGuard {
    public:
        TransactionGuard(const CardImpl& card, bool& inProgress);
        ~TransactionGuard();
        TransactionGuard(const TransactionGuard&) = delete;
        TransactionGuard& operator=(const TransactionGuard&) = delete;

    private:
        const CardImpl& card;
        bool& inProgress;
    };

    SmartCard(const std::shared_ptr<Context>& ctx, const std::string& readerName,
              const std::vector<std::uint8_t>& atr);
    ~SmartCard();
    SmartCard(const SmartCard&) = delete;
    SmartCard& operator=(const SmartCard&) = delete;

    TransactionGuard beginTransaction();
    ResponseApdu transmit(const CommandApdu& command) const;
    ResponseApdu transmitCTL(const CommandApdu& command, std::uint16_t lang, std::uint8_t minlen) const;
    bool readerHasPinPad() const;
    const std::vector<std::uint8_t>& atr() const { return atrBytes; }
    Protocol getProtocol() const { return protocol; }

private:
    // Released only after the card is disconnected: the platform closes a context's card handles with it.
    std::shared_ptr<Context> context;
    std::unique_ptr<CardImpl> card;
    Protocol protocol;
    std::vector<std::uint8_t> atrBytes;
    bool transactionInProgress = false;
};

} // namespace zizu_rav

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Apdu.h"
#include "Context.h"

namespace zizu_rav {

// The open connection behind a SmartCard; its platform types stay inside the layer.
class CardImpl;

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

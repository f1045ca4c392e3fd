#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <winscard.h>

// Stands in for libpcsclite in unit tests: each PC/SC function answers from the
// current script and records its call with its arguments. Safe to call from several
// threads; a status-change wait blocks until the script changes (through change()),
// its context is cancelled or its timeout runs out.
namespace pcsc_double {

using Bytes = std::vector<std::uint8_t>;

struct Call {
    std::string function;            // e.g. "SCardTransmit"
    std::vector<std::uint64_t> args; // the numeric arguments, in order (handles, modes, codes, lengths)
    std::string text;                // the reader name, where the function takes one
    Bytes data;                      // the bytes sent, where the function sends any
};

// A card behind the reader: command bytes to answer bytes; no answer means the card is gone.
// Runs under the double's lock: it may change the script but must not wait for another thread.
using CardFunction = std::function<std::optional<Bytes>(const Bytes& command)>;

struct ReaderState {
    ReaderState(std::string name, DWORD eventState = SCARD_STATE_EMPTY, Bytes atr = {},
                std::optional<DWORD> reportedAtrLength = std::nullopt)
        : name(std::move(name)), eventState(eventState), atr(std::move(atr)), reportedAtrLength(reportedAtrLength)
    {
    }

    std::string name;
    DWORD eventState = SCARD_STATE_EMPTY;
    Bytes atr;
    // An ATR length to report instead of the real one (a misbehaving service).
    std::optional<DWORD> reportedAtrLength;
    // The reader's own card, for connections to this reader; the script's `card` otherwise.
    CardFunction card = nullptr;
    // The service's count of insertions and removals, reported in the upper 16 bits of the state.
    std::uint16_t eventCount = 0;
};

// RUNNING answers normally. GONE: the daemon died; a blocked wait answers SCARD_F_COMM_ERROR, every later call
// SCARD_E_NO_SERVICE, and the contexts of before stay dead when it runs again. OTHER_VERSION: every call answers
// SCARD_E_SERVICE_STOPPED, as pcsc-lite does for a daemon of another protocol version.
enum class Service { RUNNING, GONE, OTHER_VERSION };

// The reader whose state counts the readers (upper 16 bits): it changes when one is added or removed.
inline const std::string NOTIFICATION_READER = "\\\\?PnP?\\Notification";

// The reader's control channel: code and input to output bytes; no answer means "unsupported".
using ControlFunction = std::function<std::optional<Bytes>(DWORD code, const Bytes& input)>;

struct Script {
    LONG establishResult = SCARD_S_SUCCESS;
    SCARDCONTEXT contextHandle = 0x1001;
    std::vector<ReaderState> readers;
    // Raw reader multi-string, NULs included, instead of the one built from `readers`.
    std::optional<std::string> readerMultiString;
    SCARDHANDLE cardHandle = 0x2002;
    DWORD activeProtocol = SCARD_PROTOCOL_T1;
    CardFunction card;
    ControlFunction control;
    // Results to return instead of the normal answer, consumed one per call of that function.
    std::map<std::string, std::deque<LONG>> nextResults;
    // Received lengths to report instead of the real ones, consumed one per call.
    std::deque<DWORD> reportedTransmitLengths;
    std::deque<DWORD> reportedControlLengths;
    // Runs at each status query, before it is answered: lets a card arrive or a reader vanish.
    std::function<void(Script&)> beforeStatusQuery;
    // Runs at each reader listing, before it is answered: lets a reader be plugged in between two listings.
    std::function<void(Script&)> beforeReaderListing;
    Service service = Service::RUNNING;
};

// The script in force; reset() restores the defaults and clears the call log. Use script() only while no
// other thread calls the double; change() at any time.
Script& script();
void reset();

// Edits the script under the double's lock and wakes every blocked wait to look at it again.
void change(const std::function<void(Script&)>& edit);
// Waits until `count` status-change waits are blocked at once; false at the timeout.
bool waitUntilWaiting(std::size_t count, std::chrono::milliseconds timeout);

const std::vector<Call>& calls();
std::vector<Call> callsOf(const std::string& function);
std::size_t countOf(const std::string& function);

} // namespace pcsc_double

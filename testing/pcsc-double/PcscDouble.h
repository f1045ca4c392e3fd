#pragma once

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
// current script and records its call with its arguments.
namespace pcsc_double {

using Bytes = std::vector<std::uint8_t>;

struct Call {
    std::string function;            // e.g. "SCardTransmit"
    std::vector<std::uint64_t> args; // the numeric arguments, in order (handles, modes, codes, lengths)
    std::string text;                // the reader name, where the function takes one
    Bytes data;                      // the bytes sent, where the function sends any
};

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
};

// A card behind the reader: command bytes to answer bytes; no answer means the card is gone.
using CardFunction = std::function<std::optional<Bytes>(const Bytes& command)>;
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
};

// The script in force; reset() restores the defaults and clears the call log.
Script& script();
void reset();

const std::vector<Call>& calls();
std::vector<Call> callsOf(const std::string& function);
std::size_t countOf(const std::string& function);

} // namespace pcsc_double

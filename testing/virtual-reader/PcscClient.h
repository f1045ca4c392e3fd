#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <winscard.h>

// Just enough of a PC/SC client for the test tools beside the virtual reader.
namespace vreader::client {

using Bytes = std::vector<std::uint8_t>;

struct PcscFailure : std::runtime_error {
    PcscFailure(const std::string& call, LONG result);
    LONG result;
};

class Context {
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    SCARDCONTEXT handle() const { return context; }
    // Empty when the service reports no readers.
    std::vector<std::string> readerNames() const;
    // Polls until the reader's state has one of the wanted bits; false on timeout.
    bool waitForState(const std::string& reader, DWORD wantedBits, std::chrono::milliseconds timeout) const;

private:
    SCARDCONTEXT context = 0;
};

class Card {
public:
    Card(const Context& context, const std::string& reader);
    ~Card();
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    // The answer's data and status word; 61 xx is completed with GET RESPONSE.
    Bytes transmit(const Bytes& command) const;

private:
    Bytes exchange(const Bytes& command) const;

    SCARDHANDLE card = 0;
    DWORD protocol = 0;
};

} // namespace vreader::client

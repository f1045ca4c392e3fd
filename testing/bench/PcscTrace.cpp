// Preloaded into one run of the tool, records every PC/SC call it makes, in order, with what a
// replay needs to make the same call, and the point where the tool puts its file in place.
//
//   PCSC_TRACE=FILE LD_PRELOAD=libpcsc-trace.so driver-card-download
//
// One call per line (session-replay reads them back):
//   SCardEstablishContext | SCardReleaseContext | SCardConnect | SCardDisconnect
//   SCardListReaders query | SCardListReaders fill
//   SCardGetStatusChange READERS
//   SCardBeginTransaction | SCardEndTransaction
//   SCardControl CODE RECEIVE_LENGTH [INPUT_HEX]
//   SCardTransmit RECEIVE_LENGTH COMMAND_HEX
//   rename
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include <winscard.h>

#include "Hex.h"

namespace {

// Finds the next definition of name after this library in load order, which is the PC/SC library's
// own function; the static_assert makes sure a decltype of a function, not of a pointer, was
// given.
template <typename Function>
Function* real(const char* name)
{
    static_assert(std::is_function_v<Function>);
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

void trace(const std::string& line)
{
    // Opened once, on the first traced call, with "w", so every run starts a fresh trace.
    static FILE* const file = std::fopen(std::getenv("PCSC_TRACE"), "w");
    if (file == nullptr) {
        std::abort(); // a run without its trace would be taken for a run without PC/SC calls
    }
    std::fprintf(file, "%s\n", line.c_str());
    // Flushed after each line, so the trace holds every call made before the process ends, however
    // it ends.
    std::fflush(file);
}

// A null buffer gives an empty string, so an SCardControl without input ends its line after the
// receive length, and the replay reads an empty input.
std::string hexOf(const void* data, DWORD length)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return bytes == nullptr ? std::string() : testhex::toHex(std::vector<std::uint8_t>(bytes, bytes + length));
}

} // namespace

extern "C" {

LONG SCardEstablishContext(DWORD dwScope, LPCVOID pvReserved1, LPCVOID pvReserved2, LPSCARDCONTEXT phContext)
{
    // Each wrapper writes its line before calling through, so even a failing call is recorded, in
    // the order the tool made it.
    trace("SCardEstablishContext");
    return real<decltype(SCardEstablishContext)>("SCardEstablishContext")(dwScope, pvReserved1, pvReserved2,
                                                                           phContext);
}

LONG SCardReleaseContext(SCARDCONTEXT hContext)
{
    trace("SCardReleaseContext");
    return real<decltype(SCardReleaseContext)>("SCardReleaseContext")(hContext);
}

LONG SCardListReaders(SCARDCONTEXT hContext, LPCSTR mszGroups, LPSTR mszReaders, LPDWORD pcchReaders)
{
    // A null buffer marks the sizing call; the replay repeats it to learn how large a buffer the
    // later fill needs.
    trace(mszReaders == nullptr ? "SCardListReaders query" : "SCardListReaders fill");
    return real<decltype(SCardListReaders)>("SCardListReaders")(hContext, mszGroups, mszReaders, pcchReaders);
}

LONG SCardGetStatusChange(SCARDCONTEXT hContext, DWORD dwTimeout, SCARD_READERSTATE* rgReaderStates, DWORD cReaders)
{
    // Only the count is recorded; the replay rebuilds the records from its own reader listing, in
    // listing order.
    trace("SCardGetStatusChange " + std::to_string(cReaders));
    return real<decltype(SCardGetStatusChange)>("SCardGetStatusChange")(hContext, dwTimeout, rgReaderStates,
                                                                         cReaders);
}

LONG SCardConnect(SCARDCONTEXT hContext, LPCSTR szReader, DWORD dwShareMode, DWORD dwPreferredProtocols,
                  LPSCARDHANDLE phCard, LPDWORD pdwActiveProtocol)
{
    trace("SCardConnect");
    return real<decltype(SCardConnect)>("SCardConnect")(hContext, szReader, dwShareMode, dwPreferredProtocols,
                                                        phCard, pdwActiveProtocol);
}

LONG SCardDisconnect(SCARDHANDLE hCard, DWORD dwDisposition)
{
    trace("SCardDisconnect");
    return real<decltype(SCardDisconnect)>("SCardDisconnect")(hCard, dwDisposition);
}

LONG SCardBeginTransaction(SCARDHANDLE hCard)
{
    trace("SCardBeginTransaction");
    return real<decltype(SCardBeginTransaction)>("SCardBeginTransaction")(hCard);
}

LONG SCardEndTransaction(SCARDHANDLE hCard, DWORD dwDisposition)
{
    trace("SCardEndTransaction");
    return real<decltype(SCardEndTransaction)>("SCardEndTransaction")(hCard, dwDisposition);
}

LONG SCardControl(SCARDHANDLE hCard, DWORD dwControlCode, LPCVOID pbSendBuffer, DWORD cbSendLength,
                  LPVOID pbRecvBuffer, DWORD cbRecvLength, LPDWORD lpBytesReturned)
{
    // The code, the size of the receive buffer the tool offered and the input bytes are enough for
    // the replay to send the same request.
    trace("SCardControl " + std::to_string(dwControlCode) + " " + std::to_string(cbRecvLength) + " "
          + hexOf(pbSendBuffer, cbSendLength));
    return real<decltype(SCardControl)>("SCardControl")(hCard, dwControlCode, pbSendBuffer, cbSendLength,
                                                        pbRecvBuffer, cbRecvLength, lpBytesReturned);
}

LONG SCardTransmit(SCARDHANDLE hCard, const SCARD_IO_REQUEST* pioSendPci, LPCBYTE pbSendBuffer, DWORD cbSendLength,
                   SCARD_IO_REQUEST* pioRecvPci, LPBYTE pbRecvBuffer, LPDWORD pcbRecvLength)
{
    // Read before the real call, so this is the size of the receive buffer the tool offered, not
    // the answer's length.
    trace("SCardTransmit " + std::to_string(*pcbRecvLength) + " " + hexOf(pbSendBuffer, cbSendLength));
    return real<decltype(SCardTransmit)>("SCardTransmit")(hCard, pioSendPci, pbSendBuffer, cbSendLength, pioRecvPci,
                                                          pbRecvBuffer, pcbRecvLength);
}

// Intercepted only to mark where the tool puts its download file in place; the paths are not
// recorded, since the replay writes to its own path.
int rename(const char* oldpath, const char* newpath) noexcept
{
    trace("rename");
    return real<int(const char*, const char*)>("rename")(oldpath, newpath);
}

} // extern "C"

#include "PcscDouble.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace pcsc_double {
namespace {

Script& currentScript()
{
    static Script instance;
    return instance;
}

std::vector<Call>& callLog()
{
    static std::vector<Call> log;
    return log;
}

// Establishments still open per context handle, and the context each card handle was connected
// under: as in pcsc-lite, releasing a context closes the card handles made with it.
std::map<SCARDCONTEXT, int>& openContexts()
{
    static std::map<SCARDCONTEXT, int> open;
    return open;
}

std::map<SCARDHANDLE, SCARDCONTEXT>& cardContexts()
{
    static std::map<SCARDHANDLE, SCARDCONTEXT> contexts;
    return contexts;
}

bool contextReleased(SCARDHANDLE card)
{
    const auto connection = cardContexts().find(card);
    return connection != cardContexts().end() && openContexts()[connection->second] <= 0;
}

std::uint64_t asNumber(const void* pointer)
{
    return reinterpret_cast<std::uintptr_t>(pointer);
}

void record(std::string function, std::vector<std::uint64_t> args, std::string text = {}, Bytes data = {})
{
    callLog().push_back(Call{std::move(function), std::move(args), std::move(text), std::move(data)});
}

std::optional<LONG> scriptedResult(const std::string& function)
{
    auto& queue = currentScript().nextResults[function];
    if (queue.empty()) {
        return std::nullopt;
    }
    const LONG result = queue.front();
    queue.pop_front();
    return result;
}

std::string readerMultiString()
{
    const Script& s = currentScript();
    if (s.readerMultiString) {
        return *s.readerMultiString;
    }
    std::string names;
    for (const auto& reader : s.readers) {
        names += reader.name;
        names += '\0';
    }
    names += '\0';
    return names;
}

DWORD takeOr(std::deque<DWORD>& queue, DWORD real)
{
    if (queue.empty()) {
        return real;
    }
    const DWORD reported = queue.front();
    queue.pop_front();
    return reported;
}

LONG copyOut(const Bytes& answer, LPBYTE buffer, DWORD capacity, LPDWORD length, std::deque<DWORD>& reported)
{
    if (answer.size() > capacity) {
        *length = static_cast<DWORD>(answer.size());
        return SCARD_E_INSUFFICIENT_BUFFER;
    }
    std::copy(answer.begin(), answer.end(), buffer);
    *length = takeOr(reported, static_cast<DWORD>(answer.size()));
    return SCARD_S_SUCCESS;
}

const ReaderState* findReader(const char* name)
{
    for (const auto& reader : currentScript().readers) {
        if (name != nullptr && reader.name == name) {
            return &reader;
        }
    }
    return nullptr;
}

} // namespace

Script& script()
{
    return currentScript();
}

void reset()
{
    currentScript() = Script{};
    callLog().clear();
    openContexts().clear();
    cardContexts().clear();
}

const std::vector<Call>& calls()
{
    return callLog();
}

std::vector<Call> callsOf(const std::string& function)
{
    std::vector<Call> matching;
    std::copy_if(callLog().begin(), callLog().end(), std::back_inserter(matching),
                 [&](const Call& call) { return call.function == function; });
    return matching;
}

std::size_t countOf(const std::string& function)
{
    return callsOf(function).size();
}

} // namespace pcsc_double

using namespace pcsc_double;

extern "C" {

LONG SCardEstablishContext(DWORD dwScope, LPCVOID pvReserved1, LPCVOID pvReserved2, LPSCARDCONTEXT phContext)
{
    record("SCardEstablishContext", {dwScope, asNumber(pvReserved1), asNumber(pvReserved2), asNumber(phContext)});
    const Script& s = currentScript();
    if (s.establishResult == SCARD_S_SUCCESS) {
        *phContext = s.contextHandle;
        ++openContexts()[s.contextHandle];
    }
    return s.establishResult;
}

LONG SCardReleaseContext(SCARDCONTEXT hContext)
{
    record("SCardReleaseContext", {static_cast<std::uint64_t>(hContext)});
    --openContexts()[hContext];
    return scriptedResult("SCardReleaseContext").value_or(SCARD_S_SUCCESS);
}

LONG SCardListReaders(SCARDCONTEXT hContext, LPCSTR mszGroups, LPSTR mszReaders, LPDWORD pcchReaders)
{
    record("SCardListReaders", {static_cast<std::uint64_t>(hContext), asNumber(mszGroups), asNumber(mszReaders),
                                pcchReaders != nullptr ? *pcchReaders : 0});
    if (currentScript().beforeReaderListing) {
        currentScript().beforeReaderListing(currentScript());
    }
    if (auto scripted = scriptedResult("SCardListReaders")) {
        return *scripted;
    }
    if (!currentScript().readerMultiString && currentScript().readers.empty()) {
        return SCARD_E_NO_READERS_AVAILABLE;
    }
    const std::string names = readerMultiString();
    if (mszReaders == nullptr) {
        *pcchReaders = static_cast<DWORD>(names.size());
        return SCARD_S_SUCCESS;
    }
    if (*pcchReaders < names.size()) {
        *pcchReaders = static_cast<DWORD>(names.size());
        return SCARD_E_INSUFFICIENT_BUFFER;
    }
    std::memcpy(mszReaders, names.data(), names.size());
    *pcchReaders = static_cast<DWORD>(names.size());
    return SCARD_S_SUCCESS;
}

LONG SCardGetStatusChange(SCARDCONTEXT hContext, DWORD dwTimeout, SCARD_READERSTATE* rgReaderStates, DWORD cReaders)
{
    Call call{"SCardGetStatusChange", {static_cast<std::uint64_t>(hContext), dwTimeout, cReaders}, {}, {}};
    for (DWORD i = 0; i < cReaders; ++i) {
        call.text += std::string(rgReaderStates[i].szReader) + '\n';
        call.args.push_back(rgReaderStates[i].dwCurrentState);
    }
    callLog().push_back(call);
    if (currentScript().beforeStatusQuery) {
        currentScript().beforeStatusQuery(currentScript());
    }
    if (auto scripted = scriptedResult("SCardGetStatusChange")) {
        return *scripted;
    }
    for (DWORD i = 0; i < cReaders; ++i) {
        const ReaderState* reader = findReader(rgReaderStates[i].szReader);
        if (reader == nullptr) {
            return SCARD_E_UNKNOWN_READER;
        }
        const std::size_t atrLength = std::min<std::size_t>(reader->atr.size(), MAX_ATR_SIZE);
        std::memset(rgReaderStates[i].rgbAtr, 0, MAX_ATR_SIZE);
        std::copy_n(reader->atr.begin(), atrLength, rgReaderStates[i].rgbAtr);
        rgReaderStates[i].cbAtr = reader->reportedAtrLength.value_or(static_cast<DWORD>(atrLength));
        rgReaderStates[i].dwEventState = reader->eventState;
    }
    return SCARD_S_SUCCESS;
}

LONG SCardConnect(SCARDCONTEXT hContext, LPCSTR szReader, DWORD dwShareMode, DWORD dwPreferredProtocols,
                  LPSCARDHANDLE phCard, LPDWORD pdwActiveProtocol)
{
    record("SCardConnect", {static_cast<std::uint64_t>(hContext), dwShareMode, dwPreferredProtocols,
                            static_cast<std::uint64_t>(*phCard), *pdwActiveProtocol},
           szReader != nullptr ? szReader : "");
    if (auto scripted = scriptedResult("SCardConnect")) {
        return *scripted;
    }
    const Script& s = currentScript();
    if (!s.card) {
        return SCARD_E_NO_SMARTCARD;
    }
    *phCard = s.cardHandle;
    *pdwActiveProtocol = s.activeProtocol;
    cardContexts()[s.cardHandle] = hContext;
    return SCARD_S_SUCCESS;
}

LONG SCardDisconnect(SCARDHANDLE hCard, DWORD dwDisposition)
{
    record("SCardDisconnect", {static_cast<std::uint64_t>(hCard), dwDisposition});
    if (contextReleased(hCard)) {
        return SCARD_E_INVALID_HANDLE;
    }
    return scriptedResult("SCardDisconnect").value_or(SCARD_S_SUCCESS);
}

LONG SCardBeginTransaction(SCARDHANDLE hCard)
{
    record("SCardBeginTransaction", {static_cast<std::uint64_t>(hCard)});
    if (contextReleased(hCard)) {
        return SCARD_E_INVALID_HANDLE;
    }
    return scriptedResult("SCardBeginTransaction").value_or(SCARD_S_SUCCESS);
}

LONG SCardEndTransaction(SCARDHANDLE hCard, DWORD dwDisposition)
{
    record("SCardEndTransaction", {static_cast<std::uint64_t>(hCard), dwDisposition});
    if (contextReleased(hCard)) {
        return SCARD_E_INVALID_HANDLE;
    }
    return scriptedResult("SCardEndTransaction").value_or(SCARD_S_SUCCESS);
}

LONG SCardTransmit(SCARDHANDLE hCard, const SCARD_IO_REQUEST* pioSendPci, LPCBYTE pbSendBuffer, DWORD cbSendLength,
                   SCARD_IO_REQUEST* pioRecvPci, LPBYTE pbRecvBuffer, LPDWORD pcbRecvLength)
{
    const Bytes command(pbSendBuffer, pbSendBuffer + cbSendLength);
    record("SCardTransmit",
           {static_cast<std::uint64_t>(hCard), pioSendPci->dwProtocol, pioSendPci->cbPciLength, cbSendLength,
            asNumber(pioRecvPci), *pcbRecvLength},
           {}, command);
    if (contextReleased(hCard)) {
        return SCARD_E_INVALID_HANDLE;
    }
    if (auto scripted = scriptedResult("SCardTransmit")) {
        return *scripted;
    }
    Script& s = currentScript();
    if (!s.card) {
        return SCARD_E_NO_SMARTCARD;
    }
    const auto answer = s.card(command);
    if (!answer) {
        return SCARD_W_REMOVED_CARD;
    }
    return copyOut(*answer, pbRecvBuffer, *pcbRecvLength, pcbRecvLength, s.reportedTransmitLengths);
}

LONG SCardControl(SCARDHANDLE hCard, DWORD dwControlCode, LPCVOID pbSendBuffer, DWORD cbSendLength,
                  LPVOID pbRecvBuffer, DWORD cbRecvLength, LPDWORD lpBytesReturned)
{
    const auto* input = static_cast<const std::uint8_t*>(pbSendBuffer);
    const Bytes sent = input != nullptr ? Bytes(input, input + cbSendLength) : Bytes{};
    record("SCardControl",
           {static_cast<std::uint64_t>(hCard), dwControlCode, cbSendLength, cbRecvLength, *lpBytesReturned}, {},
           sent);
    if (contextReleased(hCard)) {
        return SCARD_E_INVALID_HANDLE;
    }
    if (auto scripted = scriptedResult("SCardControl")) {
        return *scripted;
    }
    Script& s = currentScript();
    const auto answer = s.control ? s.control(dwControlCode, sent) : std::nullopt;
    if (!answer) {
        return SCARD_E_UNSUPPORTED_FEATURE;
    }
    return copyOut(*answer, static_cast<LPBYTE>(pbRecvBuffer), cbRecvLength, lpBytesReturned,
                   s.reportedControlLengths);
}

} // extern "C"

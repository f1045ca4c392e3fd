/*
 * Implements the PC/SC entry points as a scripted double. Each exported SCard function takes one
 * recursive lock, appends its call to a log, then answers from the current Script, its queued
 * nextResults, and a private State of established contexts and open card handles. change() edits
 * the script under that lock and starts a new service run when the service leaves RUNNING; it also
 * wakes blocked SCardGetStatusChange waits, which recheck service, cancellation and reader states
 * on every wakeup. Contexts carry the service run they were made in, so they report no service
 * after an outage. Card handles remember their context and reader, so releasing the context
 * invalidates them and transmits reach that reader's card.
 */
#include "PcscDouble.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace pcsc_double {
namespace {

// Card functions and the script's hooks may call back into the double.
std::recursive_mutex& lock()
{
    // Recursive so that a card function or script hook, run while an SCard function holds the
    // lock, can call change() or another SCard function on the same thread without deadlocking.
    static std::recursive_mutex mutex;
    return mutex;
}

// It must be condition_variable_any because waits use the recursive_mutex. It is notified by
// change(), by SCardCancel, and by each waiter just before it blocks, so waitUntilWaiting sees the
// waiter count grow.
std::condition_variable_any& scriptChanged()
{
    static std::condition_variable_any changed;
    return changed;
}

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

// establishments rises on each establish and falls on each release without a floor; above zero
// means the handle is live, so a second release leaves it below zero.
struct ContextRecord {
    int establishments = 0;
    unsigned serviceRun = 0; // contexts of an earlier run of the service stay dead
    // Set by SCardCancel and consumed through std::exchange by the next wait check in
    // SCardGetStatusChange on this context.
    bool cancelled = false;
};

// Kept per card handle by SCardConnect: the context, for release and service checks, and the
// reader name, for choosing that reader's own card.
struct Connection {
    SCARDCONTEXT context;
    std::string reader;
};

struct State {
    // As in pcsc-lite, releasing a context closes the card handles made with it.
    std::map<SCARDCONTEXT, ContextRecord> contexts;
    std::map<SCARDHANDLE, Connection> connections;
    // Bumped by change() each time the service leaves RUNNING; contexts stamped with an older
    // value answer SCARD_E_NO_SERVICE.
    unsigned serviceRun = 0;
    // Number of SCardGetStatusChange calls blocked on scriptChanged() right now; waitUntilWaiting
    // reads it.
    std::size_t waiting = 0;
};

State& state()
{
    static State instance;
    return instance;
}

using Guard = std::lock_guard<std::recursive_mutex>;

// False for an unknown handle, so that handle passes on to the other checks. A connection whose
// context was never established counts as released, since operator[] inserts a zero record for it.
bool contextReleased(SCARDHANDLE card)
{
    const auto connection = state().connections.find(card);
    return connection != state().connections.end()
        && state().contexts[connection->second.context].establishments <= 0;
}

// What any call under `context` meets when the service is not there for it.
std::optional<LONG> serviceProblem(SCARDCONTEXT context)
{
    // The scripted service state comes before any context check and hits every context alike.
    switch (currentScript().service) {
    case Service::OTHER_VERSION:
        return SCARD_E_SERVICE_STOPPED;
    case Service::GONE:
        return SCARD_E_NO_SERVICE;
    case Service::RUNNING:
        break;
    }
    // While running, only a context known to the double and stamped with an earlier run fails; an
    // unknown context, 0 included, passes.
    const auto known = state().contexts.find(context);
    if (known != state().contexts.end() && known->second.serviceRun != state().serviceRun) {
        return SCARD_E_NO_SERVICE;
    }
    return std::nullopt;
}

// An unknown card handle is checked as context 0, so it meets only the scripted service state.
std::optional<LONG> cardServiceProblem(SCARDHANDLE card)
{
    const auto connection = state().connections.find(card);
    return serviceProblem(connection == state().connections.end() ? 0 : connection->second.context);
}

std::uint64_t asNumber(const void* pointer)
{
    return reinterpret_cast<std::uintptr_t>(pointer);
}

void record(std::string function, std::vector<std::uint64_t> args, std::string text = {}, Bytes data = {})
{
    callLog().push_back(Call{std::move(function), std::move(args), std::move(text), std::move(data)});
}

// Pops one queued result for this function name. With {SCARD_E_TIMEOUT} queued for SCardTransmit,
// the next transmit returns that code and the one after answers normally. operator[] leaves an
// empty queue behind on the first lookup.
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

// Builds the PC/SC multi-string: each name followed by a NUL, then one closing NUL. Readers "A"
// and "B" give "A\0B\0\0", five characters; an empty list gives a lone NUL.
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

// Lets a test make the double report a length other than the one it copied, one scripted value per
// call.
DWORD takeOr(std::deque<DWORD>& queue, DWORD real)
{
    if (queue.empty()) {
        return real;
    }
    const DWORD reported = queue.front();
    queue.pop_front();
    return reported;
}

// When the answer does not fit, only the needed size is written. For example, a 12-byte answer
// with capacity 10 sets *length to 12 and leaves the buffer and the scripted lengths untouched, so
// a retry still gets its queued length.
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

// The pointer goes into the script's reader vector and is valid only until that vector changes,
// for example in a hook or card function.
ReaderState* findReader(const std::string& name)
{
    for (auto& reader : currentScript().readers) {
        if (reader.name == name) {
            return &reader;
        }
    }
    return nullptr;
}

// The first handle from `first` on that nobody holds, as a service never hands out a live handle twice.
template <typename Handle, typename Map>
Handle freeHandle(Handle first, const Map& taken)
{
    // Walks up past held handles: with first 0x2002 and handles 0x2002 and 0x2003 held, it returns
    // 0x2004.
    Handle handle = first;
    while (taken.contains(handle)) {
        ++handle;
    }
    return handle;
}

bool isEstablished(SCARDCONTEXT handle)
{
    const auto known = state().contexts.find(handle);
    return known != state().contexts.end() && known->second.establishments > 0;
}

// Skips only contexts still established, so a released handle is handed out again. A scripted
// contextHandle of 0 ends the search and comes back as 0.
SCARDCONTEXT newContextHandle()
{
    SCARDCONTEXT handle = currentScript().contextHandle;
    while (handle != 0 && isEstablished(handle)) {
        ++handle;
    }
    return handle;
}

// The state a reader is in now, as SCardGetStatusChange reports it; nothing for an unknown reader.
std::optional<DWORD> presentState(const std::string& name)
{
    // The notification reader carries only the reader count in the upper 16 bits; with three
    // readers its state is 0x00030000.
    if (name == NOTIFICATION_READER) {
        return static_cast<DWORD>(currentScript().readers.size()) << 16;
    }
    const ReaderState* reader = findReader(name);
    if (reader == nullptr) {
        return std::nullopt;
    }
    // eventCount sits beside the flags, so an insertion followed by a removal between two queries
    // still changes the value.
    return reader->eventState | (static_cast<DWORD>(reader->eventCount) << 16);
}

// Writes one answered record. The ATR is cleared first, so a reader that is unknown, the
// notification reader included, reports an empty ATR. A known reader's ATR is cut to MAX_ATR_SIZE.
void fillRecord(SCARD_READERSTATE& record, DWORD eventState)
{
    record.dwEventState = eventState;
    std::memset(record.rgbAtr, 0, MAX_ATR_SIZE);
    record.cbAtr = 0;
    const ReaderState* reader = findReader(record.szReader);
    if (reader == nullptr) {
        return;
    }
    const std::size_t atrLength = std::min<std::size_t>(reader->atr.size(), MAX_ATR_SIZE);
    std::copy_n(reader->atr.begin(), atrLength, record.rgbAtr);
    // reportedAtrLength replaces the count of bytes copied and may differ from it.
    record.cbAtr = reader->reportedAtrLength.value_or(static_cast<DWORD>(atrLength));
}

// Answers the records when any of them differs from what the caller knows, or when asked not to wait.
std::optional<LONG> answerIfChanged(SCARD_READERSTATE* records, DWORD count, bool waits)
{
    bool changed = false;
    std::vector<DWORD> states;
    for (DWORD i = 0; i < count; ++i) {
        const auto now = presentState(records[i].szReader);
        if (!now) {
            // One unknown reader fails the whole query before any record is written.
            return SCARD_E_UNKNOWN_READER;
        }
        states.push_back(*now);
        // SCARD_STATE_CHANGED is masked off, so a state passed back with that flag set still
        // compares equal; UNAWARE always counts as a change, which gives a first query its
        // immediate answer.
        const DWORD known = records[i].dwCurrentState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
        changed = changed || known == SCARD_STATE_UNAWARE || known != *now;
    }
    // A non-zero timeout with nothing changed means wait. Timeout 0 still fills the records and
    // answers SCARD_E_TIMEOUT.
    if (!changed && waits) {
        return std::nullopt;
    }
    for (DWORD i = 0; i < count; ++i) {
        fillRecord(records[i], states[i]);
    }
    return changed ? SCARD_S_SUCCESS : SCARD_E_TIMEOUT;
}

// The connected reader's own card wins; otherwise the script-wide card, which may be empty, and
// SCardTransmit checks for that.
CardFunction& cardOf(SCARDHANDLE card)
{
    const auto connection = state().connections.find(card);
    if (connection != state().connections.end()) {
        if (ReaderState* reader = findReader(connection->second.reader); reader != nullptr && reader->card) {
            return reader->card;
        }
    }
    return currentScript().card;
}

} // namespace

Script& script()
{
    return currentScript();
}

void reset()
{
    const Guard guard(lock());
    // Replaces script, log and state wholesale, so contexts, card handles, the service run counter
    // and the waiter count restart from their defaults.
    currentScript() = Script{};
    callLog().clear();
    state() = State{};
}

void change(const std::function<void(Script&)>& edit)
{
    const Guard guard(lock());
    const Service before = currentScript().service;
    edit(currentScript());
    // Only a move away from RUNNING starts a new run. Going back to RUNNING keeps the counter, so
    // contexts made before the outage stay dead afterwards.
    if (before == Service::RUNNING && currentScript().service != Service::RUNNING) {
        ++state().serviceRun;
    }
    // Every edit wakes every blocked wait; a wait whose readers did not change finds nothing new
    // and blocks again.
    scriptChanged().notify_all();
}

bool waitUntilWaiting(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::recursive_mutex> guard(lock());
    // Returns the predicate's value, so false means fewer than count waits were parked when the
    // timeout ran out.
    return scriptChanged().wait_for(guard, timeout, [count] { return state().waiting >= count; });
}

const std::vector<Call>& calls()
{
    return callLog();
}

std::vector<Call> callsOf(const std::string& function)
{
    // Copies under the lock, so the result does not move while other threads keep calling.
    const Guard guard(lock());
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
    const Guard guard(lock());
    record("SCardEstablishContext", {dwScope, asNumber(pvReserved1), asNumber(pvReserved2), asNumber(phContext)});
    const Script& s = currentScript();
    // An absent or stopped service answers before any scripted result, so a queued result is not
    // consumed.
    if (s.service != Service::RUNNING) {
        return s.service == Service::GONE ? SCARD_E_NO_SERVICE : SCARD_E_SERVICE_STOPPED;
    }
    if (auto scripted = scriptedResult("SCardEstablishContext")) {
        return *scripted;
    }
    // On a non-success establishResult, *phContext is left as it was and no context is recorded.
    if (s.establishResult == SCARD_S_SUCCESS) {
        *phContext = newContextHandle();
        auto& context = state().contexts[*phContext];
        ++context.establishments;
        context.serviceRun = state().serviceRun;
        context.cancelled = false;
    }
    return s.establishResult;
}

LONG SCardReleaseContext(SCARDCONTEXT hContext)
{
    const Guard guard(lock());
    record("SCardReleaseContext", {static_cast<std::uint64_t>(hContext)});
    // Decrements before any scripted result, even when that result is an error. The card handles
    // of this context answer SCARD_E_INVALID_HANDLE from then on; an unknown handle is inserted at
    // zero and drops to -1.
    --state().contexts[hContext].establishments;
    return scriptedResult("SCardReleaseContext").value_or(SCARD_S_SUCCESS);
}

LONG SCardCancel(SCARDCONTEXT hContext)
{
    const Guard guard(lock());
    record("SCardCancel", {static_cast<std::uint64_t>(hContext)});
    if (auto problem = serviceProblem(hContext)) {
        return *problem;
    }
    // The flag persists until a wait consumes it, so a cancel with no wait running ends the next
    // SCardGetStatusChange on this context at its first check.
    state().contexts[hContext].cancelled = true;
    scriptChanged().notify_all();
    return SCARD_S_SUCCESS;
}

LONG SCardListReaders(SCARDCONTEXT hContext, LPCSTR mszGroups, LPSTR mszReaders, LPDWORD pcchReaders)
{
    const Guard guard(lock());
    record("SCardListReaders", {static_cast<std::uint64_t>(hContext), asNumber(mszGroups), asNumber(mszReaders),
                                pcchReaders != nullptr ? *pcchReaders : 0});
    if (auto problem = serviceProblem(hContext)) {
        return *problem;
    }
    // Runs under the lock before the scripted result and the listing, so a reader it adds shows up
    // in this very answer.
    if (currentScript().beforeReaderListing) {
        currentScript().beforeReaderListing(currentScript());
    }
    if (auto scripted = scriptedResult("SCardListReaders")) {
        return *scripted;
    }
    // An explicit readerMultiString is used even with no readers, so any raw content can be
    // scripted.
    if (!currentScript().readerMultiString && currentScript().readers.empty()) {
        return SCARD_E_NO_READERS_AVAILABLE;
    }
    const std::string names = readerMultiString();
    // A null buffer is the size query: only the needed length, NULs included, is written.
    if (mszReaders == nullptr) {
        *pcchReaders = static_cast<DWORD>(names.size());
        return SCARD_S_SUCCESS;
    }
    // "A\0B\0\0" needs 5; a capacity of 4 gets 5 back with SCARD_E_INSUFFICIENT_BUFFER.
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
    std::unique_lock<std::recursive_mutex> guard(lock());
    // Reader names are logged newline-joined in text. Each record's current state follows the
    // three fixed arguments, as it was before this call overwrites the records.
    Call call{"SCardGetStatusChange", {static_cast<std::uint64_t>(hContext), dwTimeout, cReaders}, {}, {}};
    for (DWORD i = 0; i < cReaders; ++i) {
        call.text += std::string(rgReaderStates[i].szReader) + '\n';
        call.args.push_back(rgReaderStates[i].dwCurrentState);
    }
    callLog().push_back(call);
    if (auto problem = serviceProblem(hContext)) {
        return *problem;
    }
    if (currentScript().beforeStatusQuery) {
        currentScript().beforeStatusQuery(currentScript());
    }
    if (auto scripted = scriptedResult("SCardGetStatusChange")) {
        return *scripted;
    }
    // The deadline is fixed once, so wakeups from change() do not extend the timeout; with
    // INFINITE it is computed but unused.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwTimeout);
    for (;;) {
        if (auto problem = serviceProblem(hContext)) {
            // The daemon died under the wait: the socket broke.
            return *problem == SCARD_E_NO_SERVICE ? SCARD_F_COMM_ERROR : *problem;
        }
        // Consuming the flag here makes one SCardCancel end one wait.
        if (std::exchange(state().contexts[hContext].cancelled, false)) {
            return SCARD_E_CANCELLED;
        }
        // With dwTimeout 0, answerIfChanged always answers, which makes the call a poll.
        if (auto answer = answerIfChanged(rgReaderStates, cReaders, dwTimeout != 0)) {
            return *answer;
        }
        // Counted and announced before blocking, so a test thread in waitUntilWaiting can tell
        // this wait is parked.
        ++state().waiting;
        scriptChanged().notify_all();
        bool timedOut = false;
        if (dwTimeout == INFINITE) {
            scriptChanged().wait(guard);
        } else {
            timedOut = scriptChanged().wait_until(guard, deadline) == std::cv_status::timeout;
        }
        --state().waiting;
        // Any other wakeup loops back to recheck service, cancellation and readers.
        if (timedOut) {
            return SCARD_E_TIMEOUT;
        }
    }
}

LONG SCardConnect(SCARDCONTEXT hContext, LPCSTR szReader, DWORD dwShareMode, DWORD dwPreferredProtocols,
                  LPSCARDHANDLE phCard, LPDWORD pdwActiveProtocol)
{
    const Guard guard(lock());
    const std::string reader = szReader != nullptr ? szReader : "";
    // The incoming values of both out-parameters are logged.
    record("SCardConnect", {static_cast<std::uint64_t>(hContext), dwShareMode, dwPreferredProtocols,
                            static_cast<std::uint64_t>(*phCard), *pdwActiveProtocol},
           reader);
    if (auto problem = serviceProblem(hContext)) {
        return *problem;
    }
    if (auto scripted = scriptedResult("SCardConnect")) {
        return *scripted;
    }
    const Script& s = currentScript();
    const ReaderState* known = findReader(reader);
    // Some card must exist: the script's card or the named reader's own. A reader absent from the
    // list still connects when the script has a card.
    if (!s.card && (known == nullptr || !known->card)) {
        return SCARD_E_NO_SMARTCARD;
    }
    *phCard = freeHandle(s.cardHandle, state().connections);
    *pdwActiveProtocol = s.activeProtocol;
    // Kept so a context release and a transmit can find this handle's context and reader.
    state().connections[*phCard] = Connection{hContext, reader};
    return SCARD_S_SUCCESS;
}

LONG SCardDisconnect(SCARDHANDLE hCard, DWORD dwDisposition)
{
    const Guard guard(lock());
    record("SCardDisconnect", {static_cast<std::uint64_t>(hCard), dwDisposition});
    // Checked before erasing because the check needs the connection. The handle goes either way,
    // so a second disconnect sees an unknown handle and gets the scripted or success result.
    const bool released = contextReleased(hCard);
    state().connections.erase(hCard);
    if (released) {
        return SCARD_E_INVALID_HANDLE;
    }
    return scriptedResult("SCardDisconnect").value_or(SCARD_S_SUCCESS);
}

LONG SCardBeginTransaction(SCARDHANDLE hCard)
{
    const Guard guard(lock());
    record("SCardBeginTransaction", {static_cast<std::uint64_t>(hCard)});
    // Order is released context, then service, then scripted result. No transaction state is kept,
    // so begin and end need not pair.
    if (contextReleased(hCard)) {
        return SCARD_E_INVALID_HANDLE;
    }
    if (auto problem = cardServiceProblem(hCard)) {
        return *problem;
    }
    return scriptedResult("SCardBeginTransaction").value_or(SCARD_S_SUCCESS);
}

LONG SCardEndTransaction(SCARDHANDLE hCard, DWORD dwDisposition)
{
    const Guard guard(lock());
    record("SCardEndTransaction", {static_cast<std::uint64_t>(hCard), dwDisposition});
    if (contextReleased(hCard)) {
        return SCARD_E_INVALID_HANDLE;
    }
    if (auto problem = cardServiceProblem(hCard)) {
        return *problem;
    }
    return scriptedResult("SCardEndTransaction").value_or(SCARD_S_SUCCESS);
}

LONG SCardTransmit(SCARDHANDLE hCard, const SCARD_IO_REQUEST* pioSendPci, LPCBYTE pbSendBuffer, DWORD cbSendLength,
                   SCARD_IO_REQUEST* pioRecvPci, LPBYTE pbRecvBuffer, LPDWORD pcbRecvLength)
{
    const Guard guard(lock());
    // Copied before any check, so the log holds the command even for calls that fail.
    const Bytes command(pbSendBuffer, pbSendBuffer + cbSendLength);
    record("SCardTransmit",
           {static_cast<std::uint64_t>(hCard), pioSendPci->dwProtocol, pioSendPci->cbPciLength, cbSendLength,
            asNumber(pioRecvPci), *pcbRecvLength},
           {}, command);
    if (contextReleased(hCard)) {
        return SCARD_E_INVALID_HANDLE;
    }
    if (auto problem = cardServiceProblem(hCard)) {
        return *problem;
    }
    if (auto scripted = scriptedResult("SCardTransmit")) {
        return *scripted;
    }
    const CardFunction& card = cardOf(hCard);
    if (!card) {
        return SCARD_E_NO_SMARTCARD;
    }
    // A card answering nothing models a card pulled mid-session, reported as SCARD_W_REMOVED_CARD.
    const auto answer = card(command);
    if (!answer) {
        return SCARD_W_REMOVED_CARD;
    }
    // *pcbRecvLength is the capacity on entry and the answer length on return.
    return copyOut(*answer, pbRecvBuffer, *pcbRecvLength, pcbRecvLength, currentScript().reportedTransmitLengths);
}

LONG SCardControl(SCARDHANDLE hCard, DWORD dwControlCode, LPCVOID pbSendBuffer, DWORD cbSendLength,
                  LPVOID pbRecvBuffer, DWORD cbRecvLength, LPDWORD lpBytesReturned)
{
    const Guard guard(lock());
    const auto* input = static_cast<const std::uint8_t*>(pbSendBuffer);
    // A null send buffer is logged as no bytes, whatever cbSendLength says.
    const Bytes sent = input != nullptr ? Bytes(input, input + cbSendLength) : Bytes{};
    record("SCardControl",
           {static_cast<std::uint64_t>(hCard), dwControlCode, cbSendLength, cbRecvLength, *lpBytesReturned}, {},
           sent);
    if (contextReleased(hCard)) {
        return SCARD_E_INVALID_HANDLE;
    }
    if (auto problem = cardServiceProblem(hCard)) {
        return *problem;
    }
    if (auto scripted = scriptedResult("SCardControl")) {
        return *scripted;
    }
    Script& s = currentScript();
    // Either a missing control function or one that gives no answer yields
    // SCARD_E_UNSUPPORTED_FEATURE.
    const auto answer = s.control ? s.control(dwControlCode, sent) : std::nullopt;
    if (!answer) {
        return SCARD_E_UNSUPPORTED_FEATURE;
    }
    return copyOut(*answer, static_cast<LPBYTE>(pbRecvBuffer), cbRecvLength, lpBytesReturned,
                   s.reportedControlLengths);
}

} // extern "C"

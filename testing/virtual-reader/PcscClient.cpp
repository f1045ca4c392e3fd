/*
 * A thin RAII client over the PC/SC API for tests. Context owns an established context and lists
 * or waits on readers, and Card owns a shared connection. Card::transmit follows each 61 xx answer
 * with GET RESPONSE until the whole answer is gathered. Every failing PC/SC call becomes a
 * PcscFailure carrying the result code and its text.
 */
#include "PcscClient.h"

#include "Hex.h"

#include <thread>

namespace vreader::client {
namespace {

std::string describe(const std::string& call, LONG result)
{
    return call + ": " + pcsc_stringify_error(result);
}

void check(const std::string& call, LONG result)
{
    if (result != SCARD_S_SUCCESS)
        throw PcscFailure(call, result);
}

constexpr std::uint8_t MORE_DATA = 0x61;
// Bounds the GET RESPONSE rounds, so a card that never stops announcing data ends in an error
// instead of a hang.
constexpr int MAX_GET_RESPONSES = 64;

} // namespace

PcscFailure::PcscFailure(const std::string& call, LONG result)
    : std::runtime_error(describe(call, result)), result(result)
{
}

Context::Context()
{
    check("SCardEstablishContext", SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context));
}

Context::~Context()
{
    SCardReleaseContext(context);
}

std::vector<std::string> Context::readerNames() const
{
    DWORD length = 0;
    // The first call only measures the multi-string and the second fills it; on either call no
    // readers means an empty list, since readers can vanish between the two calls.
    LONG result = SCardListReaders(context, nullptr, nullptr, &length);
    if (result == SCARD_E_NO_READERS_AVAILABLE)
        return {};
    check("SCardListReaders", result);
    std::string buffer(length, '\0');
    result = SCardListReaders(context, nullptr, buffer.data(), &length);
    if (result == SCARD_E_NO_READERS_AVAILABLE)
        return {};
    check("SCardListReaders", result);
    std::vector<std::string> names;
    // Names are each ended by NUL, with one extra NUL at the end: "A\0B\0\0" yields A and B, and
    // the loop stops at the empty name.
    for (std::size_t start = 0; start < buffer.size() && buffer[start] != '\0';) {
        names.emplace_back(buffer.c_str() + start);
        start += names.back().size() + 1;
    }
    return names;
}

bool Context::waitForState(const std::string& reader, DWORD wantedBits, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    SCARD_READERSTATE state{};
    state.szReader = reader.c_str();
    // Starting from unaware makes each SCardGetStatusChange with timeout 0 report the current
    // state at once; the loop polls every 20 ms until a wanted bit shows or the deadline passes.
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    while (true) {
        check("SCardGetStatusChange", SCardGetStatusChange(context, 0, &state, 1));
        if (state.dwEventState & wantedBits)
            return true;
        // The state is checked once before the deadline test, so a zero timeout still gets one
        // check.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Card::Card(const Context& context, const std::string& reader)
{
    // Either protocol is accepted, and the negotiated one is kept in protocol to choose the send
    // header.
    check("SCardConnect", SCardConnect(context.handle(), reader.c_str(), SCARD_SHARE_SHARED,
                                       SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol));
}

Card::~Card()
{
    SCardDisconnect(card, SCARD_LEAVE_CARD);
}

Bytes Card::exchange(const Bytes& command) const
{
    // 258 bytes hold a full short answer: 256 data bytes and the status word.
    Bytes answer(258);
    DWORD length = answer.size();
    const SCARD_IO_REQUEST* sendHeader = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    check("SCardTransmit",
          SCardTransmit(card, sendHeader, command.data(), command.size(), nullptr, answer.data(), &length));
    answer.resize(length);
    // Every accepted answer has a status word, which transmit relies on when it reads SW1.
    if (answer.size() < 2)
        throw std::runtime_error("answer without a status word: " + testhex::toHex(answer));
    return answer;
}

Bytes Card::transmit(const Bytes& command) const
{
    auto answer = exchange(command);
    for (int round = 0; answer[answer.size() - 2] == MORE_DATA; ++round) {
        if (round == MAX_GET_RESPONSES)
            throw std::runtime_error("the card keeps answering 61 xx");
        // SW2 of 61 xx is the count to request; the 61 xx is cut off before the next part is
        // appended, so the result is all the data followed by the final status word.
        const auto available = answer.back();
        answer.erase(answer.end() - 2, answer.end());
        const auto more = exchange({0x00, 0xC0, 0x00, 0x00, available});
        answer.insert(answer.end(), more.begin(), more.end());
    }
    return answer;
}

} // namespace vreader::client

/*
 * Assembles the simulated driver card. transmit counts each command, tries the forced answers
 * first, then parses the APDU and passes it to State, which sends GET RESPONSE to the
 * ResponseChain and everything else to the CardProcessor. Test options then alter the answer: a
 * chosen READ BINARY loses its last byte, and with chaining enabled any data is held back behind
 * 61 xx. State lives behind a unique pointer, so the card stays movable and the header needs no
 * processor details.
 */
#include "SimulatedDriverCard.h"

#include "Apdu.h"
#include "CardProcessor.h"
#include "ResponseChain.h"

#include <algorithm>
#include <stdexcept>

namespace simcard {
namespace {

constexpr std::uint8_t INS_READ_BINARY = 0xB0;
constexpr std::uint8_t INS_GET_RESPONSE = 0xC0;

// T=1, IFSC 254; historical bytes announce selection by DF name and carry "TACHO".
const Bytes ATR{0x3B, 0x9D, 0x13, 0x81, 0x31, 0xFE, 0x45, 0x80, 0x31, 0xC0, 0x73, 0x80,
                0x21, 0x40, 0x65, 'T',  'A',  'C',  'H',  'O',  0x52};

// Forced answers are tried in order and the first match wins; a prefix matches when the command
// starts with it, so an empty prefix matches every command.
const ForcedAnswer* findForcedAnswer(const std::vector<ForcedAnswer>& forced, const Bytes& command)
{
    const auto matches = [&command](const ForcedAnswer& candidate) {
        return candidate.commandPrefix.size() <= command.size()
            && std::equal(candidate.commandPrefix.begin(), candidate.commandPrefix.end(), command.begin());
    };
    const auto found = std::ranges::find_if(forced, matches);
    return found == forced.end() ? nullptr : &*found;
}

} // namespace

struct SimulatedDriverCard::State {
    // processor is built from the member this->options, not from the parameter the move has just
    // emptied; declaring options before processor makes it initialised first.
    explicit State(Options options) : options(std::move(options)), processor(this->options) {}

    Response answer(const Command& command);
    Response shortenIfChosen(const Command& command, Response response);

    Options options;
    CardProcessor processor;
    ResponseChain chain;
    // commands counts every transmit, including forced and unparsable ones; reads counts only the
    // READ BINARY commands that reach the processor.
    std::size_t commands = 0;
    std::size_t reads = 0;
};

Response SimulatedDriverCard::State::answer(const Command& command)
{
    if (command.ins == INS_GET_RESPONSE) {
        return chain.getResponse(command);
    }
    // Any command other than GET RESPONSE forfeits data still waiting from the previous one.
    chain.drop();
    // Shortening happens before deferral, so with chaining GET RESPONSE delivers the already
    // shortened data.
    Response response = shortenIfChosen(command, processor.process(command));
    return options.getResponseChaining ? chain.defer(std::move(response)) : response;
}

Response SimulatedDriverCard::State::shortenIfChosen(const Command& command, Response response)
{
    // The counter rises before the comparison, so shortenReadNumber 1 hits the first read; an
    // answer without data still counts as a read but keeps its status untouched.
    if (command.ins == INS_READ_BINARY && ++reads == options.shortenReadNumber && !response.data.empty()) {
        response.data.pop_back();
    }
    return response;
}

SimulatedDriverCard::SimulatedDriverCard(Options options) : state(std::make_unique<State>(std::move(options))) {}

SimulatedDriverCard::~SimulatedDriverCard() = default;
SimulatedDriverCard::SimulatedDriverCard(SimulatedDriverCard&&) noexcept = default;
SimulatedDriverCard& SimulatedDriverCard::operator=(SimulatedDriverCard&&) noexcept = default;

const Bytes& SimulatedDriverCard::atr() const
{
    return ATR;
}

bool SimulatedDriverCard::present() const
{
    const auto& limit = state->options.removedAfterCommands;
    // With removedAfterCommands 3, the card is present for three commands; after the third
    // transmit commands equals 3 and present() turns false.
    return !limit || state->commands < *limit;
}

Bytes SimulatedDriverCard::transmit(const Bytes& command)
{
    if (!present()) {
        throw std::logic_error("simcard::SimulatedDriverCard::transmit(): the card has been removed");
    }
    ++state->commands;
    if (const ForcedAnswer* forced = findForcedAnswer(state->options.forcedAnswers, command)) {
        state->chain.drop();
        return forced->answer;
    }
    const auto parsed = parseCommand(command);
    if (!parsed) {
        state->chain.drop();
        // An APDU that cannot be parsed gets sw::WRONG_LENGTH with no data, after any waiting data
        // is dropped.
        return Response{{}, sw::WRONG_LENGTH}.toBytes();
    }
    return state->answer(*parsed).toBytes();
}

std::size_t SimulatedDriverCard::commandCount() const
{
    return state->commands;
}

const Bytes& SimulatedDriverCard::fileContent(std::uint16_t fid) const
{
    return state->processor.fileContent(fid);
}

const Bytes& SimulatedDriverCard::g2FileContent(std::uint16_t fid) const
{
    return state->processor.g2FileContent(fid);
}

Bytes SimulatedDriverCard::publicKeyDer() const
{
    return state->processor.publicKeyDer();
}

Bytes SimulatedDriverCard::g2PublicKeyDer() const
{
    return state->processor.g2PublicKeyDer();
}

} // namespace simcard

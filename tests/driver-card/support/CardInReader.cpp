/*
 * Scripts the PC/SC double with one present reader whose card is a simulated driver card. It also
 * offers helpers that read back the commands sent through it and build common card options. Each
 * CardInReader resets the double and installs its own transmit callback, which its destructor
 * removes.
 */
#include "CardInReader.h"

#include <algorithm>
#include <optional>

#include "Context.h"
#include "PcscDouble.h"

namespace testsupport {

CardInReader::CardInReader(simcard::Options options)
    : simulated(std::move(options))
{
    pcsc_double::reset();
    auto& script = pcsc_double::script();
    script.readers = {pcsc_double::ReaderState{"Simulated Reader 00 00", SCARD_STATE_PRESENT, simulated.atr()}};
    // Captures this, which is why the destructor clears the callback; a removed simulated card
    // answers with nothing.
    script.card = [this](const Bytes& command) -> std::optional<Bytes> {
        if (!simulated.present()) {
            return std::nullopt;
        }
        return simulated.transmit(command);
    };
}

CardInReader::~CardInReader()
{
    pcsc_double::script().card = nullptr;
}

std::unique_ptr<zizu_rav::SmartCard> CardInReader::connect() const
{
    // Connects to the first scripted reader, the one the constructor installed.
    const auto& reader = pcsc_double::script().readers.front();
    return std::make_unique<zizu_rav::SmartCard>(std::make_shared<zizu_rav::Context>(), reader.name, reader.atr);
}

std::vector<Bytes> commandsSent()
{
    std::vector<Bytes> commands;
    for (const auto& call : pcsc_double::callsOf("SCardTransmit")) {
        commands.push_back(call.data);
    }
    return commands;
}

std::size_t commandsStartingWith(const Bytes& prefix)
{
    const auto commands = commandsSent();
    return static_cast<std::size_t>(std::ranges::count_if(commands, [&](const Bytes& command) {
        // The size check comes first, so std::equal never reads past a command shorter than the
        // prefix.
        return command.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), command.begin());
    }));
}

Bytes selectEF(std::uint16_t fid)
{
    // The fid goes high byte first: 0x050E ends the command with 05 0E.
    return {0x00, 0xA4, 0x02, 0x0C, 0x02, static_cast<std::uint8_t>(fid >> 8), static_cast<std::uint8_t>(fid)};
}

simcard::Options lenientCard()
{
    simcard::Options options;
    options.selection = simcard::Selection::LENIENT;
    return options;
}

simcard::Options cardWithForcedAnswers(std::vector<simcard::ForcedAnswer> forcedAnswers)
{
    simcard::Options options;
    options.forcedAnswers = std::move(forcedAnswers);
    return options;
}

simcard::Options cardRemovedAfter(std::size_t commands)
{
    simcard::Options options;
    options.removedAfterCommands = commands;
    return options;
}

} // namespace testsupport

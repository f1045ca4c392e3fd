// Keypad PIN verification through the access layer and the real PC/SC
// service, on the card in the single reader:
//
//   keypad-probe COMMAND_HEX
//
// Prints "pinpad: yes" or "pinpad: no", then either "answer: " and the
// response (data, SW1, SW2) in hex, or "error: " with the exception's type
// and message. Exit status 0 when it got that far, 1 otherwise.

#include "Apdu.h"
#include "Hex.h"
#include "SmartCard.h"
#include "utils.h"
#include "listReaders.h"

#include <cstdlib>
#include <cxxabi.h>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

constexpr std::uint16_t ENGLISH = 0x0409;
constexpr std::uint8_t MINIMUM_PIN_LENGTH = 4;

// Short APDU cases 1 to 4.
zizu_rav::CommandApdu commandOf(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() < 4)
        throw std::invalid_argument("a command has at least 4 bytes");
    zizu_rav::CommandApdu command{bytes[0], bytes[1], bytes[2], bytes[3], zizu_rav::CommandApdu::NO_LE, {}};
    if (bytes.size() == 5) {
        command.le = bytes[4];
        return command;
    }
    if (bytes.size() > 5) {
        const std::size_t dataEnd = 5 + bytes[4];
        if (dataEnd > bytes.size() || bytes.size() > dataEnd + 1)
            throw std::invalid_argument("Lc does not match the command's length");
        command.data.assign(bytes.begin() + 5, bytes.begin() + static_cast<std::ptrdiff_t>(dataEnd));
        if (bytes.size() == dataEnd + 1)
            command.le = bytes.back();
    }
    return command;
}

std::string typeNameOf(const std::exception& error)
{
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? name.get() : typeid(error).name();
}

void verifyOnKeypad(const zizu_rav::CommandApdu& command)
{
    const auto readers = zizu_rav::listReaders();
    if (readers.size() != 1)
        throw std::runtime_error("expected one reader, found " + std::to_string(readers.size()));
    zizu_rav::SmartCard card(readers.front().ctx, readers.front().name, readers.front().cardAtr);
    std::cout << "pinpad: " << (card.readerHasPinPad() ? "yes" : "no") << std::endl;
    const auto guard = card.beginTransaction();
    try {
        const auto answer = card.transmitCTL(command, ENGLISH, MINIMUM_PIN_LENGTH);
        std::cout << "answer: " << zizu_rav::bytes2hexstr(answer.toBytes()) << std::endl;
    } catch (const std::exception& error) {
        std::cout << "error: " << typeNameOf(error) << ": " << error.what() << std::endl;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: keypad-probe COMMAND_HEX\n";
        return 1;
    }
    try {
        verifyOnKeypad(commandOf(testhex::bytesOfHex(argv[1])));
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "keypad-probe: " << typeNameOf(error) << ": " << error.what() << '\n';
        return 1;
    }
}

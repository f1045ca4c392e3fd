// Prints the card's last download time (the 4 bytes of EF 05 0E) in hex, read
// through the PC/SC service from the card in its single reader (or in the
// reader named by the argument that is not "g2"): of the tachograph
// application, or with the argument "g2" of the second-generation one. Waits
// up to 5 s for the card to be present.
// Exit status 0 on success; 2, after printing "no G2 application", when asked
// for g2 of a card that has none; 1 on any other failure (reason on stderr).

#include "Hex.h"
#include "PcscClient.h"

#include <iostream>
#include <optional>
#include <string_view>

namespace {

using namespace std::chrono_literals;
using vreader::client::Bytes;

const Bytes SELECT_TACHOGRAPH{0x00, 0xA4, 0x04, 0x0C, 0x06, 0xFF, 0x54, 0x41, 0x43, 0x48, 0x4F};
const Bytes SELECT_TACHOGRAPH_G2{0x00, 0xA4, 0x04, 0x0C, 0x06, 0xFF, 0x53, 0x4D, 0x52, 0x44, 0x54};
const Bytes SELECT_CARD_DOWNLOAD{0x00, 0xA4, 0x02, 0x0C, 0x02, 0x05, 0x0E};
const Bytes READ_FOUR_BYTES{0x00, 0xB0, 0x00, 0x00, 0x04};
const Bytes FILE_NOT_FOUND{0x6A, 0x82};
constexpr int NO_G2_APPLICATION = 2;

Bytes dataOf(const Bytes& answer, const char* step)
{
    if (answer[answer.size() - 2] != 0x90 || answer.back() != 0x00)
        throw std::runtime_error(std::string(step) + " answered " + testhex::toHex(answer));
    return Bytes(answer.begin(), answer.end() - 2);
}

// Nothing when the second-generation application was asked for and the card has none.
std::string onlyReader(const vreader::client::Context& context)
{
    const auto readers = context.readerNames();
    if (readers.size() != 1)
        throw std::runtime_error("expected one reader, found " + std::to_string(readers.size()));
    return readers.front();
}

std::optional<std::string> lastDownloadTime(bool secondGeneration, std::optional<std::string> readerName)
{
    vreader::client::Context context;
    const std::string reader = readerName ? *readerName : onlyReader(context);
    if (!context.waitForState(reader, SCARD_STATE_PRESENT, 5000ms))
        throw std::runtime_error("no card in " + reader);
    vreader::client::Card card(context, reader);
    const Bytes selected = card.transmit(secondGeneration ? SELECT_TACHOGRAPH_G2 : SELECT_TACHOGRAPH);
    if (secondGeneration && selected == FILE_NOT_FOUND)
        return std::nullopt;
    dataOf(selected, "SELECT application");
    dataOf(card.transmit(SELECT_CARD_DOWNLOAD), "SELECT 05 0E");
    return testhex::toHex(dataOf(card.transmit(READ_FOUR_BYTES), "READ BINARY"));
}

} // namespace

int main(int argc, char** argv)
{
    bool secondGeneration = false;
    std::optional<std::string> reader;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "g2" && !secondGeneration) {
            secondGeneration = true;
        } else if (!reader) {
            reader = argv[i];
        } else {
            std::cerr << "usage: card-peek [g2] [READER]\n";
            return 1;
        }
    }
    try {
        const auto time = lastDownloadTime(secondGeneration, reader);
        if (!time) {
            std::cout << "no G2 application\n";
            return NO_G2_APPLICATION;
        }
        std::cout << *time << '\n';
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "card-peek: " << e.what() << '\n';
        return 1;
    }
}

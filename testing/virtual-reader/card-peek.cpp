// Prints the card's last download time (the 4 bytes of EF 05 0E under the
// tachograph application) in hex, read through the PC/SC service from the
// card in its single reader. Waits up to 5 s for the card to be present.
// Exit status 0 on success, 1 on any failure (reason on stderr).

#include "Hex.h"
#include "PcscClient.h"

#include <iostream>

namespace {

using namespace std::chrono_literals;
using vreader::client::Bytes;

const Bytes SELECT_TACHOGRAPH{0x00, 0xA4, 0x04, 0x0C, 0x06, 0xFF, 0x54, 0x41, 0x43, 0x48, 0x4F};
const Bytes SELECT_CARD_DOWNLOAD{0x00, 0xA4, 0x02, 0x0C, 0x02, 0x05, 0x0E};
const Bytes READ_FOUR_BYTES{0x00, 0xB0, 0x00, 0x00, 0x04};

Bytes dataOf(const Bytes& answer, const char* step)
{
    if (answer[answer.size() - 2] != 0x90 || answer.back() != 0x00)
        throw std::runtime_error(std::string(step) + " answered " + testhex::toHex(answer));
    return Bytes(answer.begin(), answer.end() - 2);
}

std::string lastDownloadTime()
{
    vreader::client::Context context;
    const auto readers = context.readerNames();
    if (readers.size() != 1)
        throw std::runtime_error("expected one reader, found " + std::to_string(readers.size()));
    if (!context.waitForState(readers.front(), SCARD_STATE_PRESENT, 5000ms))
        throw std::runtime_error("no card in " + readers.front());
    vreader::client::Card card(context, readers.front());
    dataOf(card.transmit(SELECT_TACHOGRAPH), "SELECT tachograph application");
    dataOf(card.transmit(SELECT_CARD_DOWNLOAD), "SELECT 05 0E");
    return testhex::toHex(dataOf(card.transmit(READ_FOUR_BYTES), "READ BINARY"));
}

} // namespace

int main()
{
    try {
        std::cout << lastDownloadTime() << '\n';
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "card-peek: " << e.what() << '\n';
        return 1;
    }
}

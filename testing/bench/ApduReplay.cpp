// A bare PC/SC client that sends a recorded APDU sequence to the only reader's card in one
// transaction, and writes nothing: the least any download of the same APDUs can cost.
//
//   apdu-replay LOG
//
// LOG holds one exchange per line: command and answer in hex.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <winscard.h>

#include "Hex.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void check(LONG result, const char* call)
{
    if (result != SCARD_S_SUCCESS) {
        std::cerr << call << ": " << pcsc_stringify_error(result) << '\n';
        std::exit(1);
    }
}

std::vector<Bytes> readCommands(const char* path)
{
    std::ifstream log(path);
    std::vector<Bytes> commands;
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        std::string command;
        if (fields >> command) {
            commands.push_back(testhex::bytesOfHex(command));
        }
    }
    return commands;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " APDU_LOG\n";
        return 2;
    }
    const auto commands = readCommands(argv[1]);
    SCARDCONTEXT context = 0;
    check(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context), "SCardEstablishContext");
    char readers[1024];
    DWORD readersLength = sizeof readers;
    check(SCardListReaders(context, nullptr, readers, &readersLength), "SCardListReaders");
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    check(SCardConnect(context, readers, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol),
          "SCardConnect");
    const SCARD_IO_REQUEST request{protocol, sizeof(SCARD_IO_REQUEST)};
    check(SCardBeginTransaction(card), "SCardBeginTransaction");
    for (const auto& command : commands) {
        unsigned char answer[258];
        DWORD answerLength = sizeof answer;
        check(SCardTransmit(card, &request, command.data(), static_cast<DWORD>(command.size()), nullptr, answer,
                            &answerLength),
              "SCardTransmit");
    }
    SCardEndTransaction(card, SCARD_LEAVE_CARD);
    SCardDisconnect(card, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
    return 0;
}

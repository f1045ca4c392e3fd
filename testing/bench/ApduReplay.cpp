// A bare PC/SC client that sends a recorded APDU sequence to the only reader's card: the baseline
// the tool's download is measured against.
//
//   apdu-replay [--tool-session] LOG
//
// LOG holds one exchange per line: command and answer in hex. With --tool-session the client also
// makes the PC/SC calls around the APDUs that the tool makes (reader state query, feature query,
// one transaction per card operation), so that only the tool's own work remains in the difference.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Hex.h"
#include "ToolSession.h"

namespace {

using namespace bench;

using Bytes = std::vector<std::uint8_t>;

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
    const bool toolSession = argc == 3 && std::string(argv[1]) == "--tool-session";
    if (argc != 2 && !toolSession) {
        std::cerr << "usage: " << argv[0] << " [--tool-session] APDU_LOG\n";
        return 2;
    }
    const auto commands = readCommands(argv[argc - 1]);
    SCARDCONTEXT context = 0;
    check(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context), "SCardEstablishContext");
    char readers[1024];
    DWORD readersLength = sizeof readers;
    check(SCardListReaders(context, nullptr, readers, &readersLength), "SCardListReaders");
    if (toolSession) {
        queryReaderState(context, readers);
    }
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    check(SCardConnect(context, readers, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol),
          "SCardConnect");
    const SCARD_IO_REQUEST request{protocol, sizeof(SCARD_IO_REQUEST)};
    if (toolSession) {
        queryFeatures(card);
        emptyTransactions(card, TOOL_TRANSACTIONS_BEFORE_DOWNLOAD);
    }
    check(SCardBeginTransaction(card), "SCardBeginTransaction");
    for (const auto& command : commands) {
        unsigned char answer[258];
        DWORD answerLength = sizeof answer;
        check(SCardTransmit(card, &request, command.data(), static_cast<DWORD>(command.size()), nullptr, answer,
                            &answerLength),
              "SCardTransmit");
    }
    SCardEndTransaction(card, SCARD_LEAVE_CARD);
    if (toolSession) {
        emptyTransactions(card, TOOL_TRANSACTIONS_AFTER_DOWNLOAD);
    }
    SCardDisconnect(card, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
    return 0;
}

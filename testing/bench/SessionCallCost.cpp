// Times the PC/SC calls the tool makes beyond a bare client's (ToolSession.h), repeated many times
// on one connection to the only reader's card, and prints their mean cost per download in
// milliseconds. Whole-process medians cannot resolve a difference this small from the noise of
// pcscd's thread scheduling; a mean over many repetitions can.
//
//   session-call-cost [REPETITIONS]
#include <chrono>
#include <cstdio>
#include <string>

#include "ToolSession.h"

int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::stoi(argv[1]) : 1000;
    SCARDCONTEXT context = 0;
    bench::check(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context), "SCardEstablishContext");
    char readers[1024];
    DWORD readersLength = sizeof readers;
    bench::check(SCardListReaders(context, nullptr, readers, &readersLength), "SCardListReaders");
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    bench::check(
        SCardConnect(context, readers, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol),
        "SCardConnect");

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repetitions; ++i) {
        bench::queryReaderState(context, readers);
        bench::queryFeatures(card);
        bench::emptyTransactions(card,
                                 bench::TOOL_TRANSACTIONS_BEFORE_DOWNLOAD + bench::TOOL_TRANSACTIONS_AFTER_DOWNLOAD);
    }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", elapsed.count() / repetitions);

    SCardDisconnect(card, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
    return 0;
}

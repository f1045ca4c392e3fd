// The PC/SC calls the tool makes around its APDUs and a bare client does not: the reader state
// query, the feature query, and one transaction per card operation where a bare client needs one.
#pragma once

#include <cstdio>
#include <cstdlib>

#include <reader.h>
#include <winscard.h>

namespace bench {

// The tool opens the card in one transaction and identifies the driver in another before the
// download's, and writes the time in a fourth.
constexpr int TOOL_TRANSACTIONS_BEFORE_DOWNLOAD = 2;
constexpr int TOOL_TRANSACTIONS_AFTER_DOWNLOAD = 1;

inline void check(LONG result, const char* call)
{
    if (result != SCARD_S_SUCCESS) {
        std::fprintf(stderr, "%s: %s\n", call, pcsc_stringify_error(result));
        std::exit(1);
    }
}

inline void queryReaderState(SCARDCONTEXT context, const char* reader)
{
    SCARD_READERSTATE state{};
    state.szReader = reader;
    check(SCardGetStatusChange(context, 0, &state, 1), "SCardGetStatusChange");
}

// Its result is ignored, as the tool ignores it.
inline void queryFeatures(SCARDHANDLE card)
{
    unsigned char features[256];
    DWORD featuresLength = 0;
    SCardControl(card, CM_IOCTL_GET_FEATURE_REQUEST, nullptr, 0, features, sizeof features, &featuresLength);
}

inline void emptyTransactions(SCARDHANDLE card, int count)
{
    for (int i = 0; i < count; ++i) {
        check(SCardBeginTransaction(card), "SCardBeginTransaction");
        SCardEndTransaction(card, SCARD_LEAVE_CARD);
    }
}

} // namespace bench

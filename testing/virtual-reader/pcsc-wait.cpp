// Waits until the PC/SC service answers, or until its first reader shows a
// card or none.
//
//   pcsc-wait service [TIMEOUT_MS]
//   pcsc-wait card present|empty [TIMEOUT_MS]
//
// Exit status 0 when the state was reached, 1 on timeout, 2 on misuse or a
// PC/SC failure other than the service not answering yet.

#include "PcscClient.h"

#include <iostream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using vreader::client::Context;
using vreader::client::PcscFailure;

constexpr auto DEFAULT_TIMEOUT = 10000ms;

std::chrono::milliseconds timeoutArgument(int argc, char** argv, int position)
{
    return argc > position ? std::chrono::milliseconds(std::stol(argv[position])) : DEFAULT_TIMEOUT;
}

int waitForService(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        try {
            Context context;
            return 0;
        } catch (const PcscFailure& e) {
            if (e.result != SCARD_E_NO_SERVICE)
                throw;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return 1;
        std::this_thread::sleep_for(20ms);
    }
}

int waitForCard(const std::string& wanted, std::chrono::milliseconds timeout)
{
    const DWORD bits = wanted == "present" ? SCARD_STATE_PRESENT : SCARD_STATE_EMPTY;
    Context context;
    const auto readers = context.readerNames();
    if (readers.empty()) {
        std::cerr << "pcsc-wait: no reader\n";
        return 2;
    }
    return context.waitForState(readers.front(), bits, timeout) ? 0 : 1;
}

bool validArguments(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "service")
        return argc <= 3;
    if (mode == "card")
        return argc >= 3 && argc <= 4 && (std::string(argv[2]) == "present" || std::string(argv[2]) == "empty");
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (!validArguments(argc, argv)) {
        std::cerr << "usage: pcsc-wait service [TIMEOUT_MS] | pcsc-wait card present|empty [TIMEOUT_MS]\n";
        return 2;
    }
    try {
        if (std::string(argv[1]) == "service")
            return waitForService(timeoutArgument(argc, argv, 2));
        return waitForCard(argv[2], timeoutArgument(argc, argv, 3));
    } catch (const std::exception& e) {
        std::cerr << "pcsc-wait: " << e.what() << '\n';
        return 2;
    }
}

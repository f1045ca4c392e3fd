// Repeats a PC/SC call trace of the tool (PcscTrace.cpp) against the only reader's card, call for
// call, and puts the download file in place where the tool did, as durably as the tool does:
// written beside the target, flushed, renamed over it, and its directory flushed. What is left
// between the tool and this replay is the tool's own work.
//
//   session-replay TRACE DOWNLOAD_FILE [--check ROOTS_DIR...]
//
// The download bytes are written to ./data.ddd, as the tool writes them. With --check, the replay also checks
// them against the built-in roots and those of the ROOTS_DIRs with the tool's own DownloadCheck, begun where the
// tool begins it, given the download's records as the card's signatures arrive, and finished where the tool
// finishes it, so that the time between the two replays is what the check adds to the tool. It then prints how
// long the download waited for its check after the card's last answer: "check at the end: <ns> ns".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <winscard.h>

#include "run/DownloadCheck.h"
#include "Hex.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void check(LONG result, const std::string& call)
{
    if (result != SCARD_S_SUCCESS) {
        std::cerr << call << ": " << pcsc_stringify_error(result) << '\n';
        std::exit(1);
    }
}

void fail(const std::string& step)
{
    std::perror(step.c_str());
    std::exit(1);
}

Bytes contentOf(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The same steps, in the same order, as the tool's replaceFile.
void replaceFile(const std::string& path, const Bytes& bytes)
{
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        fail("mkstemp");
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) {
        fail("fchmod");
    }
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t result = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (result <= 0) {
            fail("write");
        }
        written += static_cast<std::size_t>(result);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        fail("fsync");
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        fail("rename");
    }
    const int directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0 || ::fsync(directory) != 0) {
        fail("fsync of the directory");
    }
    ::close(directory);
}

class Session {
public:
    Session(Bytes download, std::optional<RootSources> roots) : download(std::move(download)), roots(std::move(roots))
    {
    }

    void replay(const std::string& line)
    {
        std::istringstream fields(line);
        std::string call;
        fields >> call;
        if (call == "SCardEstablishContext") {
            check(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context), call);
        } else if (call == "SCardReleaseContext") {
            SCardReleaseContext(context);
        } else if (call == "SCardListReaders") {
            listReaders(fields);
        } else if (call == "SCardGetStatusChange") {
            queryReaderStates(fields);
        } else if (call == "SCardConnect") {
            check(SCardConnect(context, readers.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                               &card, &protocol),
                  call);
            beginCheck();
        } else if (call == "SCardDisconnect") {
            SCardDisconnect(card, SCARD_LEAVE_CARD);
        } else if (call == "SCardBeginTransaction") {
            check(SCardBeginTransaction(card), call);
        } else if (call == "SCardEndTransaction") {
            SCardEndTransaction(card, SCARD_LEAVE_CARD);
        } else if (call == "SCardControl") {
            control(fields);
        } else if (call == "SCardTransmit") {
            transmit(fields);
        } else if (call == "rename") {
            checkDownload();
            replaceFile("./data.ddd", download);
        } else {
            std::cerr << "unknown trace line: " << line << '\n';
            std::exit(2);
        }
    }

    // What the download waited for its check once the card's last answer was in.
    std::optional<std::chrono::nanoseconds> checkWait() const { return waited; }

private:
    // Where the tool begins it: as the card's run starts, once the card is connected.
    void beginCheck()
    {
        if (roots) {
            checking.emplace(*roots);
        }
    }

    void checkDownload()
    {
        if (!checking) {
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const bool verified = checking->of(download).report.verified();
        waited = std::chrono::steady_clock::now() - start;
        if (!verified) {
            std::cerr << "the download does not verify under the roots given\n";
            std::exit(1);
        }
    }

    void listReaders(std::istringstream& fields)
    {
        std::string form;
        fields >> form;
        if (form == "query") {
            check(SCardListReaders(context, nullptr, nullptr, &readersLength), "SCardListReaders");
            return;
        }
        readers.assign(readersLength, '\0');
        check(SCardListReaders(context, nullptr, readers.data(), &readersLength), "SCardListReaders");
    }

    // As many records as the tool passed, each for the next reader name of the listing.
    void queryReaderStates(std::istringstream& fields)
    {
        std::size_t count = 0;
        fields >> count;
        std::vector<SCARD_READERSTATE> states(count);
        const char* name = readers.c_str();
        for (auto& state : states) {
            state.szReader = name;
            state.dwCurrentState = SCARD_STATE_UNAWARE;
            name += std::string(name).size() + 1;
        }
        check(SCardGetStatusChange(context, 0, states.data(), static_cast<DWORD>(states.size())),
              "SCardGetStatusChange");
    }

    // Its result is not checked: the tool goes on without a feature list, too.
    void control(std::istringstream& fields)
    {
        DWORD code = 0;
        DWORD receiveLength = 0;
        std::string input;
        fields >> code >> receiveLength >> input;
        const Bytes sent = testhex::bytesOfHex(input);
        Bytes received(receiveLength);
        DWORD returned = 0;
        SCardControl(card, code, sent.empty() ? nullptr : sent.data(), static_cast<DWORD>(sent.size()),
                     received.data(), receiveLength, &returned);
    }

    // The tool hands each signed file's records to its check once the card has signed the file; records before
    // them go along.
    void handOverThroughNextSignature()
    {
        constexpr std::size_t HEADER_SIZE = 5;
        while (checking && handedOver + HEADER_SIZE <= download.size()) {
            const std::uint8_t* header = download.data() + handedOver;
            const std::size_t end = handedOver + HEADER_SIZE + (std::size_t{header[3]} << 8 | header[4]);
            if (end > download.size()) {
                return;
            }
            handedOver = end;
            if ((header[2] & 0x01) != 0) {
                checking->add(std::span(download.data() + handedFrom, handedOver - handedFrom));
                handedFrom = handedOver;
                return;
            }
        }
    }

    void transmit(std::istringstream& fields)
    {
        DWORD receiveLength = 0;
        std::string command;
        fields >> receiveLength >> command;
        const Bytes sent = testhex::bytesOfHex(command);
        Bytes received(receiveLength);
        const SCARD_IO_REQUEST request{protocol, sizeof(SCARD_IO_REQUEST)};
        check(SCardTransmit(card, &request, sent.data(), static_cast<DWORD>(sent.size()), nullptr, received.data(),
                            &receiveLength),
              "SCardTransmit");
        if (sent.size() >= 4 && sent[1] == 0x2A && sent[2] == 0x9E && sent[3] == 0x9A) {
            handOverThroughNextSignature();
        }
    }

    Bytes download;
    std::optional<RootSources> roots;
    std::optional<DownloadCheck> checking;
    std::optional<std::chrono::nanoseconds> waited;
    std::size_t handedFrom = 0;
    std::size_t handedOver = 0;
    SCARDCONTEXT context = 0;
    DWORD readersLength = 0;
    std::string readers;
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
};

std::vector<std::string> linesOf(const char* path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || (argc > 3 && std::string(argv[3]) != "--check")) {
        std::cerr << "usage: " << argv[0] << " PCSC_TRACE DOWNLOAD_FILE [--check ROOTS_DIR...]\n";
        return 2;
    }
    const auto lines = linesOf(argv[1]);
    std::optional<RootSources> roots;
    if (argc > 3) {
        roots = RootSources{{argv + 4, argv + argc}, false};
    }
    Session session(contentOf(argv[2]), roots);
    for (const auto& line : lines) {
        session.replay(line);
    }
    if (const auto waited = session.checkWait()) {
        std::cout << "check at the end: " << waited->count() << " ns\n";
    }
    return 0;
}

// The IFD handler entry points pcscd looks up in the virtual reader driver.
// Each reader.conf entry (one LUN) gets its own VirtualReader whose control
// file is the entry's DEVICENAME.

#include "PcscReaderHeader.h"
#include "VirtualReader.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <mutex>

// The header declares the entry points without C linkage.
extern "C" {
#pragma GCC visibility push(default)
#include <ifdhandler.h>
#pragma GCC visibility pop
}

namespace {

// Entry points may be called from pcscd's polling and client threads at once.
std::mutex readersMutex;
// Keyed by LUN: an entry exists from IFDHCreateChannelByName until IFDHCloseChannel, and creating
// a channel again on the same LUN replaces its reader.
std::map<DWORD, std::unique_ptr<vreader::VirtualReader>> readers;

vreader::VirtualReader* readerAt(DWORD lun)
{
    // Callers already hold readersMutex, because guarded takes the lock before it runs the action.
    const auto found = readers.find(lun);
    return found == readers.end() ? nullptr : found->second.get();
}

// pcscd must never see an exception; anything unexpected is a communication error.
template <typename Action>
RESPONSECODE guarded(const char* entryPoint, Action&& action) noexcept
{
    try {
        // One lock covers every entry point, so calls for different LUNs are serialized too.
        const std::lock_guard lock(readersMutex);
        return action();
    } catch (const std::exception& e) {
        std::cerr << "virtual reader: " << entryPoint << ": " << e.what() << '\n';
    } catch (...) {
        std::cerr << "virtual reader: " << entryPoint << ": unknown failure\n";
    }
    // Reached only after an exception has been caught and logged.
    return IFD_COMMUNICATION_ERROR;
}

template <typename Action>
RESPONSECODE withReader(const char* entryPoint, DWORD lun, Action&& action) noexcept
{
    return guarded(entryPoint, [&]() -> RESPONSECODE {
        auto* reader = readerAt(lun);
        // A LUN without a reader answers IFD_NO_SUCH_DEVICE instead of throwing.
        return reader ? action(*reader) : IFD_NO_SUCH_DEVICE;
    });
}

DWORD pcscProtocol(vreader::Protocol protocol)
{
    return protocol == vreader::Protocol::T0 ? SCARD_PROTOCOL_T0 : SCARD_PROTOCOL_T1;
}

RESPONSECODE copyOut(const simcard::Bytes& bytes, PUCHAR buffer, DWORD capacity, PDWORD length)
{
    // On overflow nothing is copied and the reported length is 0; otherwise the length is the
    // number of bytes copied.
    if (bytes.size() > capacity) {
        *length = 0;
        return IFD_ERROR_INSUFFICIENT_BUFFER;
    }
    std::copy(bytes.begin(), bytes.end(), buffer);
    *length = bytes.size();
    return IFD_SUCCESS;
}

RESPONSECODE oneByteCapability(UCHAR value, PDWORD length, PUCHAR out)
{
    // Length is both input and output: the capacity on entry, 1 on success.
    if (*length < 1)
        return IFD_ERROR_INSUFFICIENT_BUFFER;
    *out = value;
    *length = 1;
    return IFD_SUCCESS;
}

// Reported as TAG_IFD_SIMULTANEOUS_ACCESS, the number of readers pcscd may open with this driver.
constexpr UCHAR READERS_PER_DRIVER = 16;

RESPONSECODE statusOf(vreader::VirtualReader::ControlStatus status)
{
    switch (status) {
    case vreader::VirtualReader::ControlStatus::DONE:
        return IFD_SUCCESS;
    case vreader::VirtualReader::ControlStatus::NOT_SUPPORTED:
        return IFD_ERROR_NOT_SUPPORTED;
    case vreader::VirtualReader::ControlStatus::NO_CARD:
        return IFD_ICC_NOT_PRESENT;
    case vreader::VirtualReader::ControlStatus::MALFORMED:
        // MALFORMED leads to a communication error, as does any value outside the enum.
        break;
    }
    return IFD_COMMUNICATION_ERROR;
}

} // namespace

extern "C" {

RESPONSECODE IFDHCreateChannelByName(DWORD Lun, LPSTR DeviceName)
{
    return guarded("IFDHCreateChannelByName", [&]() -> RESPONSECODE {
        // DeviceName, the control file path, goes to the new VirtualReader.
        readers[Lun] = std::make_unique<vreader::VirtualReader>(DeviceName);
        return IFD_SUCCESS;
    });
}

// Without a DEVICENAME there is no control file to follow.
RESPONSECODE IFDHCreateChannel(DWORD, DWORD)
{
    std::cerr << "virtual reader: the reader.conf entry needs a DEVICENAME naming its control file\n";
    return IFD_COMMUNICATION_ERROR;
}

RESPONSECODE IFDHCloseChannel(DWORD Lun)
{
    return guarded("IFDHCloseChannel", [&]() -> RESPONSECODE {
        readers.erase(Lun);
        return IFD_SUCCESS;
    });
}

// No polling thread of its own is announced, so pcscd polls IFDHICCPresence.
RESPONSECODE IFDHGetCapabilities(DWORD Lun, DWORD Tag, PDWORD Length, PUCHAR Value)
{
    return withReader("IFDHGetCapabilities", Lun, [&](vreader::VirtualReader& reader) -> RESPONSECODE {
        switch (Tag) {
        case TAG_IFD_ATR:
        case SCARD_ATTR_ATR_STRING: {
            // Asking for the ATR powers the card up; without a card the empty ATR is copied, so
            // the call succeeds with length 0.
            const auto atr = reader.powerUp();
            return copyOut(atr.value_or(simcard::Bytes{}), Value, *Length, Length);
        }
        case TAG_IFD_SIMULTANEOUS_ACCESS:
            return oneByteCapability(READERS_PER_DRIVER, Length, Value);
        // The driver reports itself thread safe, since every entry point takes readersMutex; the
        // slot level reports 0.
        case TAG_IFD_THREAD_SAFE:
            return oneByteCapability(1, Length, Value);
        case TAG_IFD_SLOTS_NUMBER:
            return oneByteCapability(1, Length, Value);
        case TAG_IFD_SLOT_THREAD_SAFE:
            return oneByteCapability(0, Length, Value);
        default:
            return IFD_ERROR_TAG;
        }
    });
}

RESPONSECODE IFDHSetCapabilities(DWORD, DWORD, DWORD, PUCHAR)
{
    return IFD_NOT_SUPPORTED;
}

RESPONSECODE IFDHSetProtocolParameters(DWORD Lun, DWORD Protocol, UCHAR, UCHAR, UCHAR, UCHAR)
{
    return withReader("IFDHSetProtocolParameters", Lun, [&](vreader::VirtualReader& reader) -> RESPONSECODE {
        // Only the protocol the reader reports is accepted; the PTS parameter bytes are ignored.
        return Protocol == pcscProtocol(reader.protocol()) ? IFD_SUCCESS : IFD_PROTOCOL_NOT_SUPPORTED;
    });
}

RESPONSECODE IFDHPowerICC(DWORD Lun, DWORD Action, PUCHAR Atr, PDWORD AtrLength)
{
    return withReader("IFDHPowerICC", Lun, [&](vreader::VirtualReader& reader) -> RESPONSECODE {
        // Power down asks nothing of the simulated card and only reports an empty ATR.
        if (Action == IFD_POWER_DOWN) {
            *AtrLength = 0;
            return IFD_SUCCESS;
        }
        if (Action != IFD_POWER_UP && Action != IFD_RESET)
            return IFD_NOT_SUPPORTED;
        const auto atr = reader.powerUp();
        if (!atr) {
            *AtrLength = 0;
            return IFD_ERROR_POWER_ACTION;
        }
        // The capacity used is MAX_ATR_SIZE; AtrLength is only written.
        return copyOut(*atr, Atr, MAX_ATR_SIZE, AtrLength);
    });
}

RESPONSECODE IFDHTransmitToICC(DWORD Lun, SCARD_IO_HEADER SendPci, PUCHAR TxBuffer, DWORD TxLength,
                               PUCHAR RxBuffer, PDWORD RxLength, PSCARD_IO_HEADER RecvPci)
{
    return withReader("IFDHTransmitToICC", Lun, [&](vreader::VirtualReader& reader) -> RESPONSECODE {
        const auto answer = reader.transmit(simcard::Bytes(TxBuffer, TxBuffer + TxLength));
        // No answer at all means the card is gone.
        if (!answer) {
            *RxLength = 0;
            return IFD_ICC_NOT_PRESENT;
        }
        // A card that stays silent: a CCID reader reports this once the card's waiting time is over.
        if (answer->empty()) {
            *RxLength = 0;
            return IFD_COMMUNICATION_ERROR;
        }
        // The receive header echoes the send header.
        if (RecvPci)
            *RecvPci = SendPci;
        const auto result = copyOut(*answer, RxBuffer, *RxLength, RxLength);
        // An answer too large for RxBuffer becomes a communication error with length 0 instead of
        // a buffer error.
        return result == IFD_SUCCESS ? result : IFD_COMMUNICATION_ERROR;
    });
}

RESPONSECODE IFDHICCPresence(DWORD Lun)
{
    return withReader("IFDHICCPresence", Lun, [&](vreader::VirtualReader& reader) -> RESPONSECODE {
        return reader.presencePoll() ? IFD_ICC_PRESENT : IFD_ICC_NOT_PRESENT;
    });
}

RESPONSECODE IFDHControl(DWORD Lun, DWORD dwControlCode, PUCHAR TxBuffer, DWORD TxLength, PUCHAR RxBuffer,
                         DWORD RxLength, LPDWORD pdwBytesReturned)
{
    *pdwBytesReturned = 0;
    return withReader("IFDHControl", Lun, [&](vreader::VirtualReader& reader) -> RESPONSECODE {
        // A null input buffer is passed on as empty input, whatever TxLength says.
        const simcard::Bytes input = TxBuffer ? simcard::Bytes(TxBuffer, TxBuffer + TxLength) : simcard::Bytes{};
        const auto answer = reader.control(static_cast<std::uint32_t>(dwControlCode), input);
        // Only DONE carries data; any other status maps to an IFD code with nothing copied.
        if (answer.status != vreader::VirtualReader::ControlStatus::DONE)
            return statusOf(answer.status);
        return copyOut(answer.data, RxBuffer, RxLength, pdwBytesReturned);
    });
}

} // extern "C"

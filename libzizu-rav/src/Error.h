#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

namespace zizu_rav {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ScardError : public Error {
public:
    using Error::Error;
};

class ScardNoCardError : public ScardError {
public:
    using ScardError::ScardError;
};

class ScardNoReadersError : public ScardError {
public:
    using ScardError::ScardError;
};

class ScardCardRemovedError : public ScardError {
public:
    using ScardError::ScardError;
};

class ScardServiceNotRunningError : public ScardError {
public:
    using ScardError::ScardError;
};

// The service answers but speaks another version of the protocol (e.g. upgraded under a running client):
// only a new process can talk to it.
class ScardServiceStoppedError : public ScardServiceNotRunningError {
public:
    using ScardServiceNotRunningError::ScardServiceNotRunningError;
};

// The connection to the service broke during the call: the service has most likely gone.
class ScardServiceCommunicationError : public ScardError {
public:
    using ScardError::ScardError;
};

// SCardCancel ended the wait.
class ScardCancelledError : public ScardError {
public:
    using ScardError::ScardError;
};

class ScardUnknownReaderError : public ScardError {
public:
    using ScardError::ScardError;
};

class ScardTransactionFailedError : public ScardError {
public:
    using ScardError::ScardError;
};

class ScardCardCommunicationFailedError : public ScardError {
public:
    using ScardError::ScardError;
};

// Build paths are long and machine-specific; messages keep only the part from the last "src" on.
inline std::string removeAbsolutePathPrefix(const std::string& path)
{
    const auto pos = path.rfind("src");
    return pos == std::string::npos ? path : path.substr(pos);
}

inline std::string locationSuffix(const char* file, int line, const char* function)
{
    return " in " + removeAbsolutePathPrefix(file) + ":" + std::to_string(line) + ":" + function;
}

inline std::string buildErrorMessage(const char* callerFunctionName, const char* scardFunctionName,
                                     long result, const char* file, int line)
{
    char code[11];
    // PC/SC codes are 32-bit patterns even where LONG is wider or the value arrives negative.
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(static_cast<std::uint32_t>(result)));
    return std::string(scardFunctionName) + " returned " + code
        + locationSuffix(file, line, callerFunctionName);
}

[[noreturn]] inline void throwScardError(long result, const std::string& message)
{
    switch (static_cast<std::uint32_t>(result)) {
    case 0x8010000C: // SCARD_E_NO_SMARTCARD
    case 0x00000458: // ERROR_NO_MEDIA_IN_DRIVE
        throw ScardNoCardError(message);
    case 0x80100017: // SCARD_E_READER_UNAVAILABLE
    case 0x8010002E: // SCARD_E_NO_READERS_AVAILABLE
        throw ScardNoReadersError(message);
    case 0x80100069: // SCARD_W_REMOVED_CARD
        throw ScardCardRemovedError(message);
    case 0x8010001D: // SCARD_E_NO_SERVICE
        throw ScardServiceNotRunningError(message);
    case 0x8010001E: // SCARD_E_SERVICE_STOPPED
        throw ScardServiceStoppedError(message);
    case 0x80100013: // SCARD_F_COMM_ERROR
        throw ScardServiceCommunicationError(message);
    case 0x80100002: // SCARD_E_CANCELLED
        throw ScardCancelledError(message);
    case 0x80100009: // SCARD_E_UNKNOWN_READER
        throw ScardUnknownReaderError(message);
    case 0x80100016: // SCARD_E_NOT_TRANSACTED
        throw ScardTransactionFailedError(message);
    case 0x80100010: // SCARD_E_NOT_READY
    case 0x80100011: // SCARD_E_INVALID_VALUE
    case 0x8010002F: // SCARD_E_COMM_DATA_LOST
    case 0x80100068: // SCARD_W_RESET_CARD
    case 0x0000045D: // ERROR_IO_DEVICE
        throw ScardCardCommunicationFailedError(message);
    default:
        throw ScardError(message);
    }
}

constexpr std::uint32_t SCARD_SUCCESS_RESULT = 0; // SCARD_S_SUCCESS

inline void checkScardResult(const char* callerFunctionName, const char* file, int line,
                             const char* scardFunctionName, long result)
{
    if (static_cast<std::uint32_t>(result) != SCARD_SUCCESS_RESULT) {
        throwScardError(result, buildErrorMessage(callerFunctionName, scardFunctionName, result, file, line));
    }
}

template <typename Function, typename... Args>
void SCardCall(const char* callerFunctionName, const char* file, int line, const char* scardFunctionName,
               Function&& scardFunction, Args&&... args)
{
    checkScardResult(callerFunctionName, file, line, scardFunctionName, scardFunction(std::forward<Args>(args)...));
}

} // namespace zizu_rav

// Checked PC/SC call: its failure names the given caller, the place and the PC/SC function. The
// caller is spelt out because it is part of the messages users see; renaming code must not change it.
#define SCARD_CALL_AS(callerName, scardFunction, ...) \
    ::zizu_rav::SCardCall(callerName, __FILE__, __LINE__, #scardFunction, scardFunction, __VA_ARGS__)

// The same check of a result in hand, for a caller that deals with some results itself first.
#define SCARD_CHECK_AS(callerName, scardFunction, result) \
    ::zizu_rav::checkScardResult(callerName, __FILE__, __LINE__, #scardFunction, result)

// The tail that the layer's own messages end with.
#define ZIZU_LOCATION() ::zizu_rav::locationSuffix(__FILE__, __LINE__, __func__)

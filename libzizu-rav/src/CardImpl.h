#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include <reader.h>
#include <winscard.h>

#include "Apdu.h"

// Private to the layer: the only header besides the sources that needs the platform's PC/SC headers.
namespace zizu_rav {

// Feature tags of a reader's PC/SC part 10 feature list; other tags are kept by value.
enum class DRIVER_FEATURES : std::uint8_t {
    VERIFY_PIN_START = FEATURE_VERIFY_PIN_START,
    VERIFY_PIN_FINISH = FEATURE_VERIFY_PIN_FINISH,
    VERIFY_PIN_DIRECT = FEATURE_VERIFY_PIN_DIRECT,
};

// The open connection itself: card handle, protocol control information and reader features.
class CardImpl {
public:
    CardImpl(SCARDHANDLE cardHandle, DWORD activeProtocol);
    ~CardImpl();
    CardImpl(const CardImpl&) = delete;
    CardImpl& operator=(const CardImpl&) = delete;

    ResponseApdu transmitBytes(const std::vector<std::uint8_t>& commandBytes) const;
    ResponseApdu transmitBytesCTL(const std::vector<std::uint8_t>& commandBytes, std::uint16_t lang,
                                  std::uint8_t minlen) const;
    ResponseApdu toResponse(std::vector<std::uint8_t>& buffer, std::size_t length) const;
    void getMoreResponseData(ResponseApdu& response) const;

    SCARDHANDLE cardHandle = 0;
    SCARD_IO_REQUEST ioRequest{};
    std::map<DRIVER_FEATURES, std::uint32_t> features;

private:
    ResponseApdu exchange(const std::vector<std::uint8_t>& commandBytes) const;
    void discoverFeatures();
};

} // namespace zizu_rav

#pragma once

#include "ReaderSettings.h"
#include "SimulatedDriverCard.h"

#include <cstdint>

#include "PcscReaderHeader.h"

// The reader's answer to CM_IOCTL_GET_FEATURE_REQUEST: PC/SC part 10 TLV
// entries of tag, length 4 and the big-endian control code of the feature.
namespace vreader {

constexpr std::uint32_t VERIFY_PIN_START_CODE = SCARD_CTL_CODE(3500 + FEATURE_VERIFY_PIN_START);
constexpr std::uint32_t VERIFY_PIN_FINISH_CODE = SCARD_CTL_CODE(3500 + FEATURE_VERIFY_PIN_FINISH);
constexpr std::uint32_t VERIFY_PIN_DIRECT_CODE = SCARD_CTL_CODE(3500 + FEATURE_VERIFY_PIN_DIRECT);

simcard::Bytes featureList(PinPad pinPad);

// One entry whose length byte runs far past the end of the answer.
simcard::Bytes garbageFeatureList();

} // namespace vreader

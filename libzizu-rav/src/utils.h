#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Apdu.h"

namespace zizu_rav {

class SmartCard;

extern const std::vector<std::uint8_t> APDU_RESPONSE_OK;

std::string bytes2hexstr(const std::vector<std::uint8_t>& bytes);

// SW1 0x90 and SW2 0x00, both compared.
bool isNormalProcessing(const ResponseApdu& response);
// "SW1: 0x6a, SW2: 0x82": the status words as the layer's failure messages name them.
std::string statusWordText(const ResponseApdu& response);
// "SW1: 0x6a, SW2: 0x82, bytes: 6a82": the same, followed by the whole response.
std::string statusWordAndBytesText(const ResponseApdu& response);

// Reads `length` bytes of the current EF from offset 0 in chunks of `blockLength` (1 to 256) bytes.
std::vector<std::uint8_t> readBinary(const SmartCard& card, std::uint64_t length, std::uint64_t blockLength);

void transmitApduWithExpectedResponse(const SmartCard& card, const CommandApdu& command,
                                      const std::vector<std::uint8_t>& expectedResponse);
void transmitApduWithExpectedResponse(const SmartCard& card, const std::vector<std::uint8_t>& command,
                                      const std::vector<std::uint8_t>& expectedResponse);

// Total length of the DER SEQUENCE at the start of the current EF, header included.
std::size_t readDataLengthFromAsn1(const SmartCard& card);

} // namespace zizu_rav

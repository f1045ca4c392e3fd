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

// Reads `length` bytes of the current EF from offset 0 in chunks of at most `blockLength`.
std::vector<std::uint8_t> readBinary(const SmartCard& card, std::uint64_t length, std::uint64_t blockLength);

void transmitApduWithExpectedResponse(const SmartCard& card, const CommandApdu& command,
                                      const std::vector<std::uint8_t>& expectedResponse);
void transmitApduWithExpectedResponse(const SmartCard& card, const std::vector<std::uint8_t>& command,
                                      const std::vector<std::uint8_t>& expectedResponse);

// Total length of the DER SEQUENCE at the start of the current EF, header included.
std::size_t readDataLengthFromAsn1(const SmartCard& card);

} // namespace zizu_rav

#pragma once

#include "SimulatedDriverCard.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace simcard::test {

// "00 A4 04 0C" -> bytes; spaces are ignored.
Bytes hex(std::string_view text);

std::uint16_t statusOf(const Bytes& answer);
Bytes dataOf(const Bytes& answer);

Bytes selectTachograph();
Bytes selectFile(std::uint16_t fid);
Bytes readBinary(std::uint16_t offset, std::uint8_t le);
Bytes updateBinary(std::uint16_t offset, const Bytes& data);
Bytes performHash();
Bytes computeSignature();

// The answer's data; std::runtime_error when the card does not answer 90 00.
Bytes expectOk(SimulatedDriverCard& card, const Bytes& command);
// The current EF's first size bytes, read in chunks of 255 (each answer must be 90 00).
Bytes readWholeFile(SimulatedDriverCard& card, std::size_t size);

Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t length);
std::uint16_t fileSize(const SimulatedDriverCard& card, std::uint16_t fid);

// A whole card download assembled from APDUs the way a download tool sends
// them to a compliant card: ICC and IC from the MF, then the tachograph files,
// the signed ones hashed, read and signed.
Bytes downloadThroughApdus(SimulatedDriverCard& card);

// Runs the ddd-records tool with the arguments, its output going to a file in `directory`.
struct RecordsToolRun {
    int exitStatus; // -1 when it did not exit normally
    std::string printed;
};
RecordsToolRun runRecordsTool(const std::string& arguments, const std::filesystem::path& directory);

} // namespace simcard::test

#pragma once

#include "SimulatedDriverCard.h"
#include "ddd/DownloadFile.h"

#include <cstdint>
#include <string>
#include <vector>

// What a complete download of a simulated card must produce, worked out from
// the card's own files rather than from the tool's code.
namespace e2e {

struct ExpectedRecord {
    std::uint16_t fid;
    ddd::Appendix appendix;
};

// The ATR line and the 16 progress marks.
std::string expectedStandardOutput(const std::vector<std::uint8_t>& atr);
// The driver line, one line per downloaded file, `beforeSuccess` (where the file went), "Success" and
// "Download OK".
std::string expectedStandardError(const simcard::SimulatedDriverCard& card, const std::string& beforeSuccess = "");
// The card's last download time (05 0E), seconds since 1970.
std::uint32_t lastDownloadTimeOf(const simcard::SimulatedDriverCard& card);
// ICC and IC lead only when the card lets them be selected from the application.
std::vector<ExpectedRecord> expectedRecordLayout(bool withIccAndIc);

} // namespace e2e

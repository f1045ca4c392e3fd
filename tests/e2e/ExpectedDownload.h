#pragma once

#include "ExpectedFiles.h"
#include "SimulatedDriverCard.h"
#include "ddd/DownloadFile.h"

#include <cstdint>
#include <string>
#include <vector>

// What a complete download of a simulated card must produce, worked out from
// the card's own files and profile rather than from the tool's code.
namespace e2e {

struct ExpectedRecord {
    std::uint16_t fid;
    ddd::Appendix appendix;
};

// The card that the control line "profile = g2v2" puts in the reader.
simcard::Options version2Card();
// The ATR line and a progress mark per step.
std::string expectedStandardOutput(const std::vector<std::uint8_t>& atr, const simcard::Options& profile = {});
// The driver line, one line per downloaded file, `beforeSuccess` (where the file went), "Success" and
// "Download OK".
std::string expectedStandardError(const simcard::SimulatedDriverCard& card, const simcard::Options& profile = {},
                                  const std::string& beforeSuccess = "");
// The card's last download time (05 0E) of either application, seconds since 1970.
std::uint32_t lastDownloadTimeOf(const simcard::SimulatedDriverCard& card);
std::uint32_t lastG2DownloadTimeOf(const simcard::SimulatedDriverCard& card);
// ICC and IC, the first application's records, then the second application's.
std::vector<ExpectedRecord> expectedRecordLayout(const simcard::Options& profile);

} // namespace e2e

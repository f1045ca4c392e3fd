#pragma once

#include "SimulatedDriverCard.h"

#include <cstdint>
#include <vector>

// Complete card downloads of a simulated card, made the way a downloader makes them: each signed file
// hashed and signed by the card through its commands, in the record layout of the download file. Tests
// change the records before they write the file.
namespace carddownload {

using Bytes = simcard::Bytes;

struct Record {
    std::uint16_t fid;
    std::uint8_t appendix; // 00/01 first-generation data/signature, 02/03 second-generation
    Bytes value;
};

struct Layout {
    // Also have the first generation's application identification signed (0501 01), as other downloaders do.
    bool signGen1ApplicationIdentification = false;
};

// ICC and IC, the first-generation application, and on a second-generation card its application with
// the certificates the card holds (a link certificate only when written) and the version 2 files when its
// application identification announces them. std::runtime_error when the card refuses a command.
std::vector<Record> downloadRecords(simcard::SimulatedDriverCard& card, Layout layout = {});

// The download file: the records one after another.
Bytes fileOf(const std::vector<Record>& records);

// The file in the pieces a download hands them over as it goes: a record, or a data record with the signature
// record that follows it.
std::vector<Bytes> stepsOf(const std::vector<Record>& records);

} // namespace carddownload

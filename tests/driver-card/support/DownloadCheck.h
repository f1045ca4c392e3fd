#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ExpectedFiles.h"
#include "SimulatedDriverCard.h"
#include "ddd/DownloadFile.h"

// Expectations about a card download built from the simulated card's own files, not from the code under test.
namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

using DownloadedFile = expected::File;

// The files of a complete download in file order; ICC and IC only where the card lets them be selected.
std::vector<DownloadedFile> completeDownload(bool withMasterFiles);

// Checks, with gtest expectations, that `file` holds exactly the records of `files` and then of `g2Files`:
// content as on the card, each signature verifying under the card's key of its application over the whole file.
void expectDownloadOf(const Bytes& file, const simcard::SimulatedDriverCard& card,
                      const std::vector<DownloadedFile>& files, const std::vector<DownloadedFile>& g2Files = {});

// The "Downloading" lines the download prints for the card's first-generation files.
std::string downloadingLines(const simcard::SimulatedDriverCard& card);

} // namespace testsupport

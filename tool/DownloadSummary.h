#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a download file holds, told from its records' tags.
struct DownloadSummary {
    enum class Generation { G1, G2_VERSION_1, G2_VERSION_2 };

    std::size_t records = 0;
    Generation generation = Generation::G1;
};

// Walks the records (2-byte file identifier, 1-byte appendix, 2-byte length, value). A second-generation record
// (appendix 02 or 03) makes it G2; the version 2 application identification (EF 0525) makes it version 2.
// Throws std::invalid_argument for a record that runs past the end.
DownloadSummary summarizeDownload(const std::vector<std::uint8_t>& records);

// "G1", "G2 version 1", "G2 version 2".
std::string generationName(DownloadSummary::Generation generation);

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DriverID.h"

struct StoredDownload {
    std::string path;
    std::optional<std::string> earlierKeptAs;
};

// Into ./data.ddd without `output`; else into `output`, or into a new file named after the driver and the
// time when `output` is a directory, with the extension ".ddd.unverified" unless `verified`, so that no import
// of "*.ddd" takes it. An earlier download in the way is kept (replaceFile).
StoredDownload storeDownload(const std::vector<std::uint8_t>& bytes, const std::optional<std::string>& output,
                             const merlocard::DriverID& driver, bool verified = true);

#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "DriverID.h"

// One download of the archive, as its file tells without any check of its signatures.
struct ArchiveDownload {
    std::string name; // within the archive's directory
    merlocard::DriverID driver;
    // From the standard name, else the newest day of the activity data, which is never later than the download.
    // A copied file's modification time would make a card look freshly downloaded.
    std::chrono::sys_seconds date;
    // The name says so: a download that failed its check is kept as "<name>.ddd.unverified".
    bool verified;
};

// A file of the archive that cannot count as a download, and why.
struct SkippedArchiveFile {
    std::string name;
    std::string reason;
};

struct ArchiveContent {
    std::vector<ArchiveDownload> downloads;
    std::vector<SkippedArchiveFile> skipped;
};

// Every "*.ddd" and "*.ddd.unverified" in `directory`, in name order; other names are not downloads and are
// left out unread. std::filesystem::filesystem_error when the directory cannot be read.
ArchiveContent readArchive(const std::filesystem::path& directory);

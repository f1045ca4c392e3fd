#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "DownloadObserver.h"
#include "EF.h"
#include "esm.h"

// The download of the master file's files and of each application as data: the files in order, taken with their
// facts from the one table of files (EF.h), whether each must be there, and what its content teaches the download
// about the files that follow.
namespace merlocard::download {

using Bytes = std::vector<std::uint8_t>;

// A file identifier as a number, the key of the tables below.
std::uint16_t fidNumber(const Bytes& fid);

// What the download has learnt of the card from the files read so far.
struct CardFacts {
    std::map<std::uint16_t, std::uint64_t> fileSizes; // by file identifier
    esm::RecordFormat format;
    // From the application's EF Identification: a last-download time before it is no download.
    std::optional<std::chrono::sys_seconds> issueDate;
};

using Lesson = void (*)(const Bytes& content, CardFacts& facts);

using merlocard::SizeSource;

enum class Presence {
    REQUIRED,
    OPTIONAL, // a file or application the card may lack (6A 82)
    // EF ICC and EF IC: a card that refuses their selection, whatever its answer, gives no record, and the step is
    // done all the same.
    REFUSAL_TOLERATED,
};

struct FileEntry {
    Bytes fid;
    SizeSource sizeSource;
    std::uint64_t fixedLength;
    bool isSigned;
    Presence presence;
    Lesson lesson = nullptr;
    // False for a file read only for its lesson: no line and no record.
    bool recorded = true;
    // When not empty, the file is tried only after this one has been downloaded.
    Bytes onlyAfter = {};
    // A signed file that older downloads stored unsigned: a card that refuses to sign it gives it unsigned.
    bool unsignedIfRefused = false;
};

struct ApplicationLayout {
    Application application;
    Bytes aid; // empty: the master file, selected where the card accepts it
    Presence presence;
    // Where the signature size depends on the card, a lesson sets it before the first signed file.
    esm::RecordFormat format;
    // The first generation names each file before selecting it; the second, where files may be absent, after.
    bool announcesAfterSelection;
    std::vector<FileEntry> files;
    // The master file's files are read at the card's opening and get no line.
    bool announcesFiles = true;
};

const ApplicationLayout& masterFile();
const ApplicationLayout& firstGenerationApplication();
const ApplicationLayout& secondGenerationApplication();

} // namespace merlocard::download

#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "DownloadObserver.h"
#include "esm.h"

// The download of one application as data: its files in order, where each file's length comes from, whether it
// is signed, and what its content teaches the download about the files that follow.
namespace merlocard::download {

using Bytes = std::vector<std::uint8_t>;

// A file identifier as a number, the key of the tables below.
std::uint16_t fidNumber(const Bytes& fid);

// What the download has learnt of the card from the files read so far.
struct CardFacts {
    std::map<std::uint16_t, std::uint64_t> fileSizes; // by file identifier
    esm::RecordFormat format;
};

using Lesson = void (*)(const Bytes& content, CardFacts& facts);

enum class SizeSource {
    FIXED,
    IDENTIFICATION,     // the application identification read earlier in the download
    CERTIFICATE_HEADER, // the certificate's own DER header, read first
};

enum class Presence { REQUIRED, OPTIONAL };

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
    Bytes aid;
    Presence presence;
    // Where the signature size depends on the card, a lesson sets it before the first signed file.
    esm::RecordFormat format;
    // The first generation names each file before selecting it; the second, where files may be absent, after.
    bool announcesAfterSelection;
    std::vector<FileEntry> files;
};

const ApplicationLayout& firstGenerationApplication();
const ApplicationLayout& secondGenerationApplication();

} // namespace merlocard::download

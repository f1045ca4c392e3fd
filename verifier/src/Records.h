#pragma once

#include "verifier/Report.h"

#include "Bytes.h"

#include <vector>

namespace merlocard::verifier {

// One tag-length-value record of the download.
struct Record {
    std::size_t offset; // of its tag in the file
    std::uint16_t fid;
    std::uint8_t appendix; // 00/01 first-generation data/signature, 02/03 second-generation
    ByteView value;

    Application application() const { return appendix <= 0x01 ? Application::G1 : Application::G2; }
    bool isSignature() const { return (appendix & 0x01) != 0; }
};

// Every record in file order; UnreadableDownload when the file is empty, a header is cut short or holds the
// reserved length FF FF, a value runs past the end, or a tag is none of a driver card download.
std::vector<Record> readRecords(ByteView file);

} // namespace merlocard::verifier

#pragma once

#include "Bytes.h"

#include <span>
#include <stdexcept>

// A card download file: a plain sequence of tag-length-value records.
namespace ddd {

enum class Appendix : std::uint8_t {
    DATA = 0x00,      // the content of a card file
    SIGNATURE = 0x01, // the card's signature over the preceding content of the same file
};

struct Record {
    std::uint16_t fid;
    Appendix appendix;
    Bytes value;
};

struct MalformedFile : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Every record in file order; MalformedFile names the offset of the first bad one.
std::vector<Record> parseDownloadFile(std::span<const std::uint8_t> file);

} // namespace ddd

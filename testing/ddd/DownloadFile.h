#pragma once

#include "Bytes.h"

#include <span>
#include <stdexcept>

// A card download file: a plain sequence of tag-length-value records.
namespace ddd {

enum class Appendix : std::uint8_t {
    DATA = 0x00,           // the content of a card file (first-generation application, ICC, IC)
    SIGNATURE = 0x01,      // the card's RSA signature over the preceding content of the same file
    GEN2_DATA = 0x02,      // the content of a file of the second-generation application
    GEN2_SIGNATURE = 0x03, // the card's ECDSA signature (r || s) over the preceding second-generation content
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

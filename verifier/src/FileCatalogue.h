#pragma once

#include "verifier/Report.h"

#include <cstdint>
#include <span>

// The files a driver card download may hold, per application, and what each must be.
namespace merlocard::verifier {

enum class Signing {
    NEVER,    // ICC, IC and the certificates
    OPTIONAL, // the first generation's application identification: written signed and unsigned
    ALWAYS,
};

enum class Presence {
    MANDATORY,
    // ICC, IC, the link certificate, what only other downloaders store, and the files of version 2 cards,
    // which a download holds where the card has them.
    OPTIONAL,
};

struct CatalogueEntry {
    std::uint16_t fid;
    Signing signing;
    Presence presence;
};

std::span<const CatalogueEntry> catalogueOf(Application application);
// Null for a file the application's download never holds.
const CatalogueEntry* findEntry(Application application, std::uint16_t fid);

} // namespace merlocard::verifier

#pragma once

#include "DownloadFile.h"
#include "PublicKey.h"

#include <optional>
#include <string>

namespace ddd {

struct Verification {
    // Why the certificate chain from the root to the card key failed; empty when it holds.
    std::string chainError;
    // One entry per record: for signatures whether they verify, nothing for data.
    std::vector<std::optional<bool>> signatureValid;

    bool chainValid() const { return chainError.empty(); }
    bool allValid() const;
};

// Opens the member-state certificate (C108) with the root key and the card
// certificate (C100) with the member-state key, then checks every signature
// record against the data record of the same file just before it.
Verification verifyDownload(const std::vector<Record>& records, const PublicKey& root);

} // namespace ddd

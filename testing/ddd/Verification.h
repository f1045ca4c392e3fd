#pragma once

#include "DownloadFile.h"
#include "Gen2TrustAnchor.h"
#include "PublicKey.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ddd {

// What second-generation records are checked against.
struct Gen2Trust {
    std::vector<Gen2TrustAnchor> anchors;
    // Certificates must be valid at this time; a download file does not say when it was made.
    std::chrono::sys_seconds referenceTime = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
};

struct Verification {
    // Why the first-generation certificate chain from the root to the card key failed; empty when it holds.
    std::string chainError;
    // Whether the file has second-generation records at all.
    bool hasGen2Block = false;
    // Why the second-generation chain from the anchors to the Card_Sign key failed; empty when it
    // holds or when there is no second-generation block.
    std::string gen2ChainError;
    // One entry per record: for signatures of either generation whether they verify, nothing for data.
    std::vector<std::optional<bool>> signatureValid;

    bool chainValid() const { return chainError.empty(); }
    bool gen2ChainValid() const { return gen2ChainError.empty(); }
    bool allValid() const;
};

// First generation: opens the member-state certificate (C108) with the root key and
// the card certificate (C100) with the member-state key, then checks every signature
// record against the data record of the same file just before it.
// Second generation, when the file has such records: checks the chain of C101, C108
// and, where needed, C109 against the anchors (none given: the chain fails), then
// every 03 record against the 02 record of the same file just before it.
Verification verifyDownload(const std::vector<Record>& records, const PublicKey& root, const Gen2Trust& gen2 = {});

} // namespace ddd

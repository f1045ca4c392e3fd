#pragma once

#include "Gen2Certificate.h"
#include "Gen2TrustAnchor.h"

#include <optional>
#include <vector>

namespace ddd {

// The certificates of a second-generation download, as stored.
struct Gen2ChainCertificates {
    std::span<const std::uint8_t> cardSign;                   // C101
    std::span<const std::uint8_t> memberState;                // C108, the MSCA_Card certificate
    std::optional<std::span<const std::uint8_t>> link;        // C109, when the download has one
};

// Checks the chain trust anchor -> [link] -> member state -> Card_Sign at the reference
// time and returns the Card_Sign certificate, whose key signs the card's files.
// The link certificate is used only when no anchor issued the member-state certificate.
// InvalidCertificate names the certificate and the check that failed.
Gen2Certificate verifyGen2Chain(const Gen2ChainCertificates& certificates, const std::vector<Gen2TrustAnchor>& anchors,
                                std::chrono::sys_seconds referenceTime);

} // namespace ddd

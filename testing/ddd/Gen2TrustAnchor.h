#pragma once

#include "Gen2Certificate.h"

#include <filesystem>

namespace ddd {

// A root certificate taken as the origin of second-generation chains: only ever
// made from a certificate that holds as a self-signed root.
class Gen2TrustAnchor {
public:
    // InvalidCertificate unless the certificate is a root's (profile 00, equipment
    // type 0D) naming itself as authority and verifying with its own key.
    static Gen2TrustAnchor fromCertificate(std::span<const std::uint8_t> encoded);

    const Gen2Certificate& certificate() const { return root; }

private:
    explicit Gen2TrustAnchor(Gen2Certificate certificate) : root(std::move(certificate)) {}

    Gen2Certificate root;
};

// As fromCertificate, the reason prefixed with the path.
Gen2TrustAnchor readGen2TrustAnchorFile(const std::filesystem::path& path);

} // namespace ddd

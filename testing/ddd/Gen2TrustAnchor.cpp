/*
 * Builds trust anchors only from root certificates that pass every self-check: root profile and
 * role, an authority reference equal to the holder reference, and a signature that verifies with
 * the certificate's own key.
 */
#include "Gen2TrustAnchor.h"

#include "BinaryFile.h"
#include "Gen2CertificateChecks.h"

namespace ddd {

Gen2TrustAnchor Gen2TrustAnchor::fromCertificate(std::span<const std::uint8_t> encoded)
{
    Gen2Certificate certificate = parseGen2Certificate(encoded);
    checkProfileAndRole(certificate, ROOT_AUTHORITY);
    if (certificate.authorityReference != certificate.holderReference) {
        throw InvalidCertificate("not self-signed: its authority reference differs from its holder reference");
    }
    checkSignedBy(certificate, certificate, "root itself");
    return Gen2TrustAnchor(std::move(certificate));
}

Gen2TrustAnchor readGen2TrustAnchorFile(const std::filesystem::path& path)
{
    const Bytes encoded = readBinaryFile(path);
    // Only errors from fromCertificate get the path prefix; a failure inside readBinaryFile passes
    // through unchanged.
    return concerning("trust anchor " + path.string(), [&] { return Gen2TrustAnchor::fromCertificate(encoded); });
}

} // namespace ddd

/*
 * Opens a first-generation RSA certificate signed with message recovery: 128 signature bytes, 58
 * bytes of unrecovered content, and the 8-byte authority reference. openCertificate checks the
 * size and the outer reference, then recoverContent applies the authority's public operation. It
 * checks the 6A ... BC frame and compares SHA-1 over the recovered bytes plus the remainder with
 * the embedded hash. Only then are the profile, the inner reference and the key read from the
 * rebuilt content.
 */
#include "Certificate.h"

#include "Sha1.h"

#include <algorithm>
#include <span>

namespace ddd {
namespace {

constexpr std::size_t CERTIFICATE_SIZE = 194;
constexpr std::size_t SIGNATURE_SIZE = 128;
constexpr std::size_t KEY_ID_SIZE = 8;
constexpr std::size_t HASH_SIZE = 20;
// 128 − 20 − 2 = 106 bytes; the two are the 6A header and the BC trailer.
constexpr std::size_t RECOVERED_CONTENT_SIZE = SIGNATURE_SIZE - HASH_SIZE - 2; // C'

// Offsets in the certificate content C = CPI || CAR || CHA || EOV || CHR || n || e.
constexpr std::size_t CAR_OFFSET = 1;
// CHR starts at 1 + 8 + 7 + 4 = 20, the modulus at 28 and the exponent at 156. This fills exactly
// the 164 content bytes (106 recovered + 58 remainder).
constexpr std::size_t CHR_OFFSET = 1 + 8 + 7 + 4;
constexpr std::size_t MODULUS_OFFSET = CHR_OFFSET + KEY_ID_SIZE;
constexpr std::size_t MODULUS_SIZE = 128;
constexpr std::size_t EXPONENT_SIZE = 8;
constexpr std::uint8_t PROFILE_IDENTIFIER = 0x01;

using View = std::span<const std::uint8_t>;

Bytes copyOf(View view)
{
    return Bytes(view.begin(), view.end());
}

bool same(View left, View right)
{
    return std::ranges::equal(left, right);
}

Bytes recoverContent(View signature, View remainder, const PublicKey& authority)
{
    Bytes recovered;
    try {
        // A signature value not below the modulus makes publicOperation throw invalid_argument,
        // which is reported as a certificate fault.
        recovered = publicOperation(authority, copyOf(signature));
    } catch (const std::invalid_argument&) {
        throw InvalidCertificate("signature is not below the authority's modulus");
    }
    if (recovered.size() != SIGNATURE_SIZE || recovered.front() != 0x6A || recovered.back() != 0xBC) {
        throw InvalidCertificate("recovered block does not have the 6A ... BC frame");
    }
    const View block(recovered);
    Bytes content = copyOf(block.subspan(1, RECOVERED_CONTENT_SIZE));
    content.insert(content.end(), remainder.begin(), remainder.end());
    // The hash sits at bytes 107 to 126 of the block, between the recovered content and the BC
    // trailer.
    if (!same(sha1(content), block.subspan(1 + RECOVERED_CONTENT_SIZE, HASH_SIZE))) {
        throw InvalidCertificate("hash of the certificate content does not match");
    }
    return content;
}

} // namespace

PublicKey openCertificate(const Bytes& certificate, const PublicKey& authority)
{
    if (certificate.size() != CERTIFICATE_SIZE) {
        throw InvalidCertificate("certificate must be 194 bytes, got " + std::to_string(certificate.size()));
    }
    const View whole(certificate);
    const View outerReference = whole.subspan(CERTIFICATE_SIZE - KEY_ID_SIZE);
    if (!same(outerReference, authority.keyIdentifier)) {
        throw InvalidCertificate("certificate names another authority key");
    }
    const Bytes content = recoverContent(whole.first(SIGNATURE_SIZE),
                                         whole.subspan(SIGNATURE_SIZE, CERTIFICATE_SIZE - SIGNATURE_SIZE - KEY_ID_SIZE),
                                         authority);
    const View fields(content);
    if (fields[0] != PROFILE_IDENTIFIER) {
        throw InvalidCertificate("unknown certificate profile " + std::to_string(fields[0]));
    }
    if (!same(fields.subspan(CAR_OFFSET, KEY_ID_SIZE), outerReference)) {
        throw InvalidCertificate("authority reference inside differs from the one outside");
    }
    return {copyOf(fields.subspan(CHR_OFFSET, KEY_ID_SIZE)), copyOf(fields.subspan(MODULUS_OFFSET, MODULUS_SIZE)),
            copyOf(fields.subspan(MODULUS_OFFSET + MODULUS_SIZE, EXPONENT_SIZE))};
}

} // namespace ddd

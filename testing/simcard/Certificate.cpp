/*
 * Builds first-generation RSA certificates with message recovery. The certificate content is split
 * into its first 106 bytes, which travel inside the signature, and the rest. The 106 bytes and a
 * SHA-1 of the whole content form the block signed with the authority key; the rest and the CAR
 * follow it in the clear.
 */
#include "Certificate.h"

#include "ByteWriter.h"
#include "Sha1.h"

namespace simcard {
namespace {

constexpr std::uint8_t PROFILE_IDENTIFIER = 0x01;
constexpr std::size_t RECOVERABLE_PART = 106; // C', the part carried inside the signature
constexpr std::size_t EXPONENT_WIDTH = 8;

// The fixed fields take 1 + 8 + 7 + 4 + 8 = 28 bytes, then come the modulus and an 8-byte
// exponent. A 128-byte modulus gives 164 bytes: 106 recoverable and 58 remaining.
Bytes certificateContent(const CertificateFields& fields, const RsaKey& holder)
{
    ByteWriter writer;
    writer.u8(PROFILE_IDENTIFIER)
        .bytes(fields.authorityReference)
        .bytes(fields.holderAuthorisation)
        .u32(fields.endOfValidity)
        .bytes(fields.holderReference)
        .bytes(holder.modulus())
        .bytes(holder.publicExponent(EXPONENT_WIDTH));
    return writer.take();
}

} // namespace

Bytes issueCertificate(const CertificateFields& fields, const RsaKey& holder, const RsaKey& authority)
{
    const Bytes content = certificateContent(fields, holder);
    const std::span<const std::uint8_t> recoverable(content.data(), RECOVERABLE_PART);
    const std::span<const std::uint8_t> remainder(content.data() + RECOVERABLE_PART, content.size() - RECOVERABLE_PART);

    ByteWriter block;
    // Header 6A, 106 bytes of content, a 20-byte SHA-1 and trailer BC make 128 bytes, one modulus
    // wide.
    block.u8(0x6A).bytes(recoverable).bytes(sha1(content)).u8(0xBC);

    ByteWriter certificate;
    certificate.bytes(authority.privateOperation(block.take())).bytes(remainder).bytes(fields.authorityReference);
    return certificate.take();
}

} // namespace simcard

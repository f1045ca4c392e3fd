/*
 * Encodes second-generation certificates as nested DER TLVs. The body lists profile, CAR, CHA,
 * public key, CHR and the two dates in a fixed order, and the full certificate appends the
 * authority's signature over the encoded body.
 */
#include "G2Certificate.h"

#include "ByteWriter.h"

namespace simcard {
namespace {

constexpr std::uint8_t PROFILE_IDENTIFIER = 0x00;
constexpr std::array<std::uint8_t, 6> G2_APPLICATION_ID{0xFF, 'S', 'M', 'R', 'D', 'T'};

// DER: a one- or two-byte tag, then the shortest length form that fits.
Bytes tlv(std::uint16_t tag, const Bytes& value)
{
    ByteWriter writer;
    if (tag > 0xFF) {
        writer.u16(tag);
    } else {
        writer.u8(static_cast<std::uint8_t>(tag));
    }
    const auto length = value.size();
    // Below 0x80 the length is a single byte, up to 0xFF it is 81 plus one byte, and above that it
    // is 82 plus two bytes; a 200-byte value gets 81 C8.
    if (length < 0x80) {
        writer.u8(static_cast<std::uint8_t>(length));
    } else if (length <= 0xFF) {
        writer.u8(0x81).u8(static_cast<std::uint8_t>(length));
    } else {
        writer.u8(0x82).u16(static_cast<std::uint16_t>(length));
    }
    writer.bytes(value);
    return writer.take();
}

Bytes bytesOf(std::span<const std::uint8_t> values)
{
    return Bytes(values.begin(), values.end());
}

Bytes u32(std::uint32_t value)
{
    ByteWriter writer;
    writer.u32(value);
    return writer.take();
}

Bytes publicKey(const EcKey& holder)
{
    ByteWriter content;
    // The public key object nests the curve's OID under tag 06 and the public point under tag 86.
    content.bytes(tlv(0x06, holder.curve().oid)).bytes(tlv(0x86, holder.publicPoint()));
    return tlv(0x7F49, content.take());
}

} // namespace

Bytes g2CertificateBody(const G2CertificateFields& fields, const EcKey& holder)
{
    ByteWriter authorisation;
    authorisation.bytes(G2_APPLICATION_ID).u8(fields.equipmentType);
    ByteWriter content;
    content.bytes(tlv(0x5F29, {PROFILE_IDENTIFIER}))
        .bytes(tlv(0x42, bytesOf(fields.authorityReference)))
        .bytes(tlv(0x5F4C, authorisation.take()))
        .bytes(publicKey(holder))
        .bytes(tlv(0x5F20, bytesOf(fields.holderReference)))
        .bytes(tlv(0x5F25, u32(fields.effectiveDate)))
        .bytes(tlv(0x5F24, u32(fields.expirationDate)));
    return tlv(0x7F4E, content.take());
}

Bytes issueG2Certificate(const G2CertificateFields& fields, const EcKey& holder, const EcKey& authority)
{
    const Bytes body = g2CertificateBody(fields, holder);
    ByteWriter content;
    // The signature covers the body including its 7F 4E tag and length, which are exactly the
    // bytes g2CertificateBody returns.
    content.bytes(body).bytes(tlv(0x5F37, authority.sign(body)));
    return tlv(0x7F21, content.take());
}

} // namespace simcard

/*
 * Opens first-generation certificates by ISO/IEC 9796-2 message recovery under an RSA authority
 * key. authorityOf reads the clear CAR that selects the key. openCertificate has recoveredContent
 * rebuild the content C from the recovered and clear parts and check its SHA-1. It then checks
 * profile, CAR and holder authorisation before returning the holder's key.
 */
#include "Gen1Certificate.h"

#include "CheckFailed.h"

#include <openssl/evp.h>

#include <algorithm>

namespace merlocard::verifier::gen1 {
namespace {

constexpr std::size_t SIGNATURE_SIZE = 128;
constexpr std::size_t KEY_ID_SIZE = 8;
constexpr std::size_t HASH_SIZE = 20;
// Of the 128-byte block, the header, the 20-byte hash and the trailer leave 106 content bytes.
// Taking the signature and CAR from 194 leaves 58 clear bytes, so C is 164 bytes.
constexpr std::size_t RECOVERED_PART_SIZE = SIGNATURE_SIZE - HASH_SIZE - 2; // Cr'
constexpr std::size_t CLEAR_PART_SIZE = CERTIFICATE_SIZE - SIGNATURE_SIZE - KEY_ID_SIZE; // Cn'
constexpr std::size_t CONTENT_SIZE = RECOVERED_PART_SIZE + CLEAR_PART_SIZE;
constexpr std::uint8_t HEADER = 0x6A;
constexpr std::uint8_t TRAILER = 0xBC;
constexpr std::uint8_t PROFILE = 0x01;
constexpr std::array<std::uint8_t, 6> TACHOGRAPH_AID{0xFF, 0x54, 0x41, 0x43, 0x48, 0x4F};

// Offsets in C.
constexpr std::size_t CAR_AT = 1;
// Offsets are CAR 1, CHA 9, end of validity 16, CHR 20, modulus 28 and exponent 156. The
// static_assert below checks that the exponent ends at 164.
constexpr std::size_t CHA_AT = CAR_AT + KEY_ID_SIZE;
constexpr std::size_t EOV_AT = CHA_AT + 7;
constexpr std::size_t CHR_AT = EOV_AT + 4;
constexpr std::size_t MODULUS_AT = CHR_AT + KEY_ID_SIZE;
constexpr std::size_t MODULUS_SIZE = 128;
constexpr std::size_t EXPONENT_AT = MODULUS_AT + MODULUS_SIZE;
constexpr std::size_t EXPONENT_SIZE = 8;

Bytes recoveredContent(ByteView certificate, const RsaKey& authority, const std::string& issuer)
{
    const std::optional<Bytes> block = authority.recover(certificate.first(SIGNATURE_SIZE));
    if (!block || block->front() != HEADER || block->back() != TRAILER) {
        throw CheckFailed("certificate is not signed by " + issuer, "ISO/IEC 9796-2 recovery gives no 6A ... BC block");
    }
    // The block is the header, 106 content bytes, the 20-byte hash from offset 107, and the
    // trailer.
    Bytes content(block->begin() + 1, block->begin() + 1 + RECOVERED_PART_SIZE);
    const ByteView clear = certificate.subspan(SIGNATURE_SIZE, CLEAR_PART_SIZE);
    content.insert(content.end(), clear.begin(), clear.end());
    std::array<std::uint8_t, HASH_SIZE> hash{};
    // The hash covers recovered and clear parts together, so a change to either fails here.
    if (EVP_Digest(content.data(), content.size(), hash.data(), nullptr, EVP_sha1(), nullptr) != 1
        || !std::ranges::equal(hash, ByteView(*block).subspan(1 + RECOVERED_PART_SIZE, HASH_SIZE))) {
        throw CheckFailed("certificate is not signed by " + issuer, "the recovered hash differs from the content's");
    }
    return content;
}

} // namespace

KeyIdentifier authorityOf(ByteView certificate)
{
    if (certificate.size() != CERTIFICATE_SIZE) {
        throw CheckFailed("certificate is cut short or too long",
                          std::to_string(certificate.size()) + " bytes, expected 194");
    }
    return keyIdentifierOf(certificate.last(KEY_ID_SIZE));
}

OpenedCertificate openCertificate(ByteView certificate, const RsaKey& authority, std::uint8_t equipmentType,
                                  const std::string& issuer)
{
    // authorityOf runs first, so the certificate is known to be 194 bytes before recovery reads
    // fixed offsets.
    const KeyIdentifier outerAuthority = authorityOf(certificate);
    const Bytes content = recoveredContent(certificate, authority, issuer);
    const ByteView fields(content);
    static_assert(EXPONENT_AT + EXPONENT_SIZE == CONTENT_SIZE);
    if (fields[0] != PROFILE) {
        throw CheckFailed("certificate of a format the tachograph does not use",
                          "profile identifier " + hexText(fields.first(1)) + ", expected 01");
    }
    // The signed CAR must equal the clear one that chose the key.
    if (keyIdentifierOf(fields.subspan(CAR_AT)) != outerAuthority) {
        throw CheckFailed("certificate was altered", "authority reference inside differs from the one outside");
    }
    // CHA is the six AID bytes followed by the equipment type.
    if (!std::ranges::equal(TACHOGRAPH_AID, fields.subspan(CHA_AT, TACHOGRAPH_AID.size()))
        || fields[CHA_AT + TACHOGRAPH_AID.size()] != equipmentType) {
        const std::uint8_t expected[]{equipmentType};
        throw CheckFailed("certificate of another kind than this file holds",
                          "holder authorisation " + hexText(fields.subspan(CHA_AT, 7)) + ", expected equipment type "
                          + hexText(expected));
    }
    return {outerAuthority, bigEndian32(fields.subspan(EOV_AT)), keyIdentifierOf(fields.subspan(CHR_AT)),
            RsaKey(fields.subspan(MODULUS_AT, MODULUS_SIZE), fields.subspan(EXPONENT_AT, EXPONENT_SIZE))};
}

} // namespace merlocard::verifier::gen1

#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Who the simulated card is: the values that its files and its certificates
// must agree on.
namespace simcard::identity {

using KeyIdentifier = std::array<std::uint8_t, 8>;

// Test root: nation FD (European Community), "TST", key serial 1, CA 01.
// keys/make-keys.sh writes the same identifier into root-public.bin.
inline constexpr KeyIdentifier ROOT_KEY_ID{0xFD, 'T', 'S', 'T', 0x01, 0xFF, 0xFF, 0x01};
// The European first-generation root's identifier: nation FD, "EC ", key serial 0, CA 01.
inline constexpr KeyIdentifier EUROPEAN_ROOT_KEY_ID{0xFD, 'E', 'C', ' ', 0x00, 0xFF, 0xFF, 0x01};
// Member state Germany (0D, "D  "), key serial 1, CA 01.
inline constexpr KeyIdentifier MEMBER_STATE_KEY_ID{0x0D, 'D', ' ', ' ', 0x01, 0xFF, 0xFF, 0x01};
// The card's extended serial number (serial 00123456, made 03/19, type 01,
// manufacturer A1); it also identifies the card's key.
inline constexpr KeyIdentifier CARD_EXTENDED_SERIAL{0x00, 0x12, 0x34, 0x56, 0x03, 0x19, 0x01, 0xA1};

// The second-generation test PKI, one per curve: byte 4, the key serial
// number, is the base below plus the curve's place in simcard::Curve (from 1),
// so that no two curves' keys share an identifier.
inline constexpr KeyIdentifier G2_ROOT_KEY_ID{0xFD, 'T', 'S', 'T', 0x20, 0xFF, 0xFF, 0x01};
// The root that follows it; only the link certificate leads there.
inline constexpr KeyIdentifier G2_NEW_ROOT_KEY_ID{0xFD, 'T', 'S', 'T', 0x30, 0xFF, 0xFF, 0x01};
inline constexpr KeyIdentifier G2_MSCA_KEY_ID{0x0D, 'D', ' ', ' ', 0x20, 0xFF, 0xFF, 0x01};

inline constexpr std::uint8_t ISSUING_NATION = 0x0D;
// Driver identification (14), replacement index, renewal index.
inline constexpr std::string_view CARD_NUMBER = "D000001234567801";

// Card times: seconds since 1970-01-01 UTC.
inline constexpr std::uint32_t CARD_ISSUE_DATE = 0x60B57880;  // 2021-06-01 00:00:00
inline constexpr std::uint32_t CARD_EXPIRY_DATE = 0x6A1CCB7F; // 2026-05-31 23:59:59
inline constexpr std::uint32_t MEMBER_STATE_KEY_END_OF_VALIDITY = 0x7A432B7F; // 2034-12-31 23:59:59
inline constexpr std::uint32_t LAST_CARD_DOWNLOAD = 0x65EB3FE2; // 2024-03-08 16:42:10
// A download by a first-generation tool since then stamped DF Tachograph alone.
inline constexpr std::uint32_t G2_LAST_CARD_DOWNLOAD = 0x65C655E2; // 2024-02-09 16:42:10
// Validity of the second-generation certificates. The card's run past the
// card's own expiry so that a verifier may take today as the reference time.
inline constexpr std::uint32_t G2_ROOT_EFFECTIVE = 0x5C2AAD80;     // 2019-01-01 00:00:00
inline constexpr std::uint32_t G2_ROOT_EXPIRY = 0x8B309DFF;        // 2043-12-31 23:59:59
inline constexpr std::uint32_t G2_NEW_ROOT_EFFECTIVE = 0x65920080; // 2024-01-01 00:00:00
inline constexpr std::uint32_t G2_NEW_ROOT_EXPIRY = 0x9499427F;    // 2048-12-31 23:59:59
inline constexpr std::uint32_t G2_MSCA_EFFECTIVE = 0x5FEE6600;     // 2021-01-01 00:00:00
inline constexpr std::uint32_t G2_MSCA_EXPIRY = 0x81C94AFF;        // 2038-12-31 23:59:59
inline constexpr std::uint32_t G2_CARD_CERTIFICATE_EXPIRY = 0x7D144FFF; // 2036-06-30 23:59:59
// Midnight of the first day of recorded activities, 2024-03-09.
inline constexpr std::uint32_t FIRST_ACTIVITY_DAY = 0x65EBA680;
inline constexpr std::uint32_t SECONDS_PER_DAY = 86400;

} // namespace simcard::identity

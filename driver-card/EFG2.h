#pragma once

#include <cstdint>
#include <vector>

#include "EF.h"

// The second-generation application of a driver card (DF Tachograph_G2) and the files its download reads.
namespace merlocard {

// AID of the second-generation application: 0xFF followed by "SMRDT".
inline const std::vector<std::uint8_t> TACHO_G2_APP{0xFF, 0x53, 0x4D, 0x52, 0x44, 0x54};

namespace EF::G2 {

// Certificates: stored unsigned, sized by their own DER header.
inline const std::vector<std::uint8_t> CARD_SIGN_CERT{0xC1, 0x01};
inline const std::vector<std::uint8_t> CA_CERT{0xC1, 0x08};
inline const std::vector<std::uint8_t> LINK_CERT{0xC1, 0x09}; // exists only after a change of the root key

// Fixed sizes; every file below is signed in the download.
inline const EFDescriptor APP_ID{{0x05, 0x01}, 17, true};
inline const EFDescriptor APP_ID_V2{{0x05, 0x25}, 10, true}; // version 2 cards only
inline const EFDescriptor IDENTIFICATION{{0x05, 0x20}, 143, true};
inline const EFDescriptor DRIVING_LICENCE_INFO{{0x05, 0x21}, 53, true};
inline const EFDescriptor CURRENT_USAGE{{0x05, 0x07}, 19, true};
inline const EFDescriptor CONTROL_ACTIVITY{{0x05, 0x08}, 46, true};

// Sized by the application identification (and its version-2 supplement).
inline const std::vector<std::uint8_t> EVENTS{0x05, 0x02};
inline const std::vector<std::uint8_t> FAULTS{0x05, 0x03};
inline const std::vector<std::uint8_t> ACTIVITIES{0x05, 0x04};
inline const std::vector<std::uint8_t> VEHICLES{0x05, 0x05};
inline const std::vector<std::uint8_t> PLACES{0x05, 0x06};
inline const std::vector<std::uint8_t> SPECIFIC_CONDITIONS{0x05, 0x22};
inline const std::vector<std::uint8_t> VEHICLE_UNITS{0x05, 0x23};
inline const std::vector<std::uint8_t> GNSS_PLACES{0x05, 0x24};
inline const std::vector<std::uint8_t> PLACES_AUTHENTICATION{0x05, 0x26};      // version 2
inline const std::vector<std::uint8_t> GNSS_PLACES_AUTHENTICATION{0x05, 0x27}; // version 2
inline const std::vector<std::uint8_t> BORDER_CROSSINGS{0x05, 0x28};           // version 2
inline const std::vector<std::uint8_t> LOAD_UNLOAD_OPERATIONS{0x05, 0x29};     // version 2
inline const std::vector<std::uint8_t> LOAD_TYPE_ENTRIES{0x05, 0x30};          // version 2

} // namespace EF::G2

} // namespace merlocard

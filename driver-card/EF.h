#pragma once

#include <cstdint>
#include <vector>

// Every elementary file of a driver card that the download reads or writes, under the master file and in both
// applications, with the facts of each: the one table the download lists and the card's operations take them
// from.
namespace merlocard {

// Where a file's length comes from.
enum class SizeSource {
    FIXED,
    IDENTIFICATION,     // the application identification read earlier in the download
    CERTIFICATE_HEADER, // the certificate's own DER header, read first
};

struct EFDescriptor {
    std::vector<std::uint8_t> fid; // high byte first, as in SELECT and in the download tags
    std::uint64_t length;          // bytes read from offset 0, where the size is fixed
    bool isSigned;                 // the download has the card sign it
    SizeSource sizeSource = SizeSource::FIXED;
};

// AID of the tachograph application: 0xFF followed by "TACHO".
inline const std::vector<std::uint8_t> TACHO_APP{0xFF, 0x54, 0x41, 0x43, 0x48, 0x4F};
// AID of the second-generation application: 0xFF followed by "SMRDT".
inline const std::vector<std::uint8_t> TACHO_G2_APP{0xFF, 0x53, 0x4D, 0x52, 0x44, 0x54};

namespace EF {

// Under the master file.
inline const EFDescriptor IC_DATA{{0x00, 0x05}, 8, false};
inline const EFDescriptor ICC_DATA{{0x00, 0x02}, 25, false};

// DF Tachograph. Every file of the download but the certificates is signed.
inline const EFDescriptor APP_ID{{0x05, 0x01}, 10, true};
inline const EFDescriptor IDENTIFICATION{{0x05, 0x20}, 143, true};
inline const EFDescriptor CARD_CERT{{0xC1, 0x00}, 194, false};
inline const EFDescriptor CA_CERT{{0xC1, 0x08}, 194, false};
inline const EFDescriptor DRIVERS_LICENSE_INFO{{0x05, 0x21}, 53, true};
inline const EFDescriptor CURRENT_USAGE{{0x05, 0x07}, 19, true};
inline const EFDescriptor CONTROL_ACTIVITY{{0x05, 0x08}, 46, true};
inline const EFDescriptor SPECIFIC_CONDITIONS{{0x05, 0x22}, 280, true};
inline const EFDescriptor DOWNLOAD_TIMESTAMP{{0x05, 0x0E}, 4, false}; // written, never part of the download
inline const EFDescriptor EVENTS{{0x05, 0x02}, 0, true, SizeSource::IDENTIFICATION};
inline const EFDescriptor FAULTS{{0x05, 0x03}, 0, true, SizeSource::IDENTIFICATION};
inline const EFDescriptor ACTIVITIES{{0x05, 0x04}, 0, true, SizeSource::IDENTIFICATION};
inline const EFDescriptor VEHICLES{{0x05, 0x05}, 0, true, SizeSource::IDENTIFICATION};
inline const EFDescriptor PLACES{{0x05, 0x06}, 0, true, SizeSource::IDENTIFICATION};

// DF Tachograph_G2. Every file of the download but the certificates is signed.
namespace G2 {

inline const EFDescriptor CARD_SIGN_CERT{{0xC1, 0x01}, 0, false, SizeSource::CERTIFICATE_HEADER};
inline const EFDescriptor CA_CERT{{0xC1, 0x08}, 0, false, SizeSource::CERTIFICATE_HEADER};
// Exists only after a change of the root key.
inline const EFDescriptor LINK_CERT{{0xC1, 0x09}, 0, false, SizeSource::CERTIFICATE_HEADER};
inline const EFDescriptor APP_ID{{0x05, 0x01}, 17, true};
inline const EFDescriptor IDENTIFICATION{{0x05, 0x20}, 143, true};
inline const EFDescriptor DRIVING_LICENCE_INFO{{0x05, 0x21}, 53, true};
inline const EFDescriptor CURRENT_USAGE{{0x05, 0x07}, 19, true};
inline const EFDescriptor CONTROL_ACTIVITY{{0x05, 0x08}, 46, true};
inline const EFDescriptor EVENTS{{0x05, 0x02}, 0, true, SizeSource::IDENTIFICATION};
inline const EFDescriptor FAULTS{{0x05, 0x03}, 0, true, SizeSource::IDENTIFICATION};
inline const EFDescriptor ACTIVITIES{{0x05, 0x04}, 0, true, SizeSource::IDENTIFICATION};
inline const EFDescriptor VEHICLES{{0x05, 0x05}, 0, true, SizeSource::IDENTIFICATION};
inline const EFDescriptor PLACES{{0x05, 0x06}, 0, true, SizeSource::IDENTIFICATION};
inline const EFDescriptor SPECIFIC_CONDITIONS{{0x05, 0x22}, 0, true, SizeSource::IDENTIFICATION};
inline const EFDescriptor VEHICLE_UNITS{{0x05, 0x23}, 0, true, SizeSource::IDENTIFICATION};
inline const EFDescriptor GNSS_PLACES{{0x05, 0x24}, 0, true, SizeSource::IDENTIFICATION};
// Version 2 cards only. The application identification announces its supplement APP_ID_V2, which sizes the last
// three.
inline const EFDescriptor APP_ID_V2{{0x05, 0x25}, 10, true, SizeSource::IDENTIFICATION};
inline const EFDescriptor PLACES_AUTHENTICATION{{0x05, 0x26}, 0, true, SizeSource::IDENTIFICATION};
inline const EFDescriptor GNSS_PLACES_AUTHENTICATION{{0x05, 0x27}, 0, true, SizeSource::IDENTIFICATION};
inline const EFDescriptor BORDER_CROSSINGS{{0x05, 0x28}, 0, true, SizeSource::IDENTIFICATION};
inline const EFDescriptor LOAD_UNLOAD_OPERATIONS{{0x05, 0x29}, 0, true, SizeSource::IDENTIFICATION};
inline const EFDescriptor LOAD_TYPE_ENTRIES{{0x05, 0x30}, 0, true, SizeSource::IDENTIFICATION};

} // namespace G2

} // namespace EF

} // namespace merlocard

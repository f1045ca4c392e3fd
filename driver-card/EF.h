#pragma once

#include <cstdint>
#include <vector>

// The first-generation driver card's elementary files that the download reads or writes.
namespace merlocard {

struct EFDescriptor {
    std::vector<std::uint8_t> fid; // high byte first, as in SELECT and in the download tags
    std::uint64_t length;          // bytes read from offset 0
    bool isSigned;
};

// AID of the tachograph application: 0xFF followed by "TACHO".
inline const std::vector<std::uint8_t> TACHO_APP{0xFF, 0x54, 0x41, 0x43, 0x48, 0x4F};

namespace EF {

// ICC and IC lie under the MF; the download reads them without signature and tolerates a refused selection.
inline const EFDescriptor IC_DATA{{0x00, 0x05}, 8, false};
inline const EFDescriptor ICC_DATA{{0x00, 0x02}, 25, false};
inline const EFDescriptor APP_ID{{0x05, 0x01}, 10, false};
inline const EFDescriptor IDENTIFICATION{{0x05, 0x20}, 143, true};
inline const EFDescriptor CARD_CERT{{0xC1, 0x00}, 194, false};
inline const EFDescriptor CA_CERT{{0xC1, 0x08}, 194, false};
inline const EFDescriptor DRIVERS_LICENSE_INFO{{0x05, 0x21}, 53, true};
inline const EFDescriptor CURRENT_USAGE{{0x05, 0x07}, 19, true};
inline const EFDescriptor CONTROL_ACTIVITY{{0x05, 0x08}, 46, true};
inline const EFDescriptor SPECIFIC_CONDITIONS{{0x05, 0x22}, 280, true};
inline const EFDescriptor DOWNLOAD_TIMESTAMP{{0x05, 0x0E}, 4, false};

// Sized by the application identification; all of them are signed in the download.
inline const std::vector<std::uint8_t> EVENTS{0x05, 0x02};
inline const std::vector<std::uint8_t> FAULTS{0x05, 0x03};
inline const std::vector<std::uint8_t> ACTIVITIES{0x05, 0x04};
inline const std::vector<std::uint8_t> VEHICLES{0x05, 0x05};
inline const std::vector<std::uint8_t> PLACES{0x05, 0x06};

} // namespace EF

} // namespace merlocard

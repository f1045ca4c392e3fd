#pragma once

#include "Bytes.h"
#include "Curve.h"
#include "InvalidCertificate.h"

#include <chrono>
#include <span>

namespace ddd {

// A second-generation certificate, decoded but not yet checked against anything.
struct Gen2Certificate {
    Bytes signedBody;          // the encoded 7F 4E with its tag and length: what the signature covers
    std::uint8_t profileIdentifier;
    Bytes authorityReference;  // CAR: the CHR of the key that signed
    Bytes holderAuthorisation; // CHA: the tachograph AID, then the equipment type
    const Curve* curve;        // never null
    Bytes publicPoint;         // 04 || X || Y
    Bytes holderReference;     // CHR
    std::chrono::sys_seconds effectiveDate;
    std::chrono::sys_seconds expirationDate;
    Bytes signature;           // r || s

    std::uint8_t equipmentType() const { return holderAuthorisation.back(); }
};

// Decodes 7F 21 { 7F 4E { 5F 29, 42, 5F 4C, 7F 49 { 06, 86 }, 5F 20, 5F 25, 5F 24 }, 5F 37 }, every
// field in this order, of its fixed size, and nothing after it. InvalidCertificate says what is wrong.
Gen2Certificate parseGen2Certificate(std::span<const std::uint8_t> encoded);

} // namespace ddd

#pragma once

#include "SimulatedDriverCard.h"

#include <string_view>

// What the card needs of keys/g2/<curve>/, compiled in like the first-generation keys.
namespace simcard::keys {

struct G2Material {
    std::string_view cardSignPem;
    Bytes cardSignCertificate;
    Bytes cardMaCertificate;
    Bytes mscaCertificate;
    Bytes mscaCertificateUnderNewRoot;
    Bytes linkCertificate;
};

// Throws std::out_of_range for a curve without a directory.
const G2Material& g2Material(std::string_view curveName);

} // namespace simcard::keys

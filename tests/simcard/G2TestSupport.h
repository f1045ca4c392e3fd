#pragma once

#include "SimulatedDriverCard.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Second-generation helpers of the simcard tests. What they expect of a curve
// is written down here, not taken from the card's code.
namespace simcard::test {

struct CurveCase {
    std::string name;  // also the directory under the committed keys
    std::string label; // in test names
    Curve curve;
    std::string opensslGroup;
    std::string digest;
    Bytes oid;
    std::size_t signatureSize;
    std::size_t certificateSize;
};

const std::vector<CurveCase>& curveCases();
void PrintTo(const CurveCase& curve, std::ostream* out);

Bytes selectTachographG2();
Bytes selectMasterFile();
Bytes computeSignature(std::uint8_t le);

Options g2Options(Profile profile, Curve curve = Curve::NIST_P256, LinkCertificate link = LinkCertificate::ABSENT);
SimulatedDriverCard g2Card(Profile profile, Curve curve = Curve::NIST_P256,
                           LinkCertificate link = LinkCertificate::ABSENT);

// A file of the committed test PKI: keys/g2/<curve>/<file>.
std::filesystem::path committedPath(const std::string& curveName, const std::string& fileName);
Bytes readCommittedFile(const std::string& curveName, const std::string& fileName);

} // namespace simcard::test

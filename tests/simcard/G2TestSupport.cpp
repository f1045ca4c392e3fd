/*
 * Provides the second-generation test fixtures: a fixed table of the four curves with what the
 * tests expect of each, the APDUs that select the second-generation application or the master file
 * and ask for a signature, and builders of card options and simulated cards. Committed key files
 * are looked up by curve name under the build-configured keys directory.
 */
#include "G2TestSupport.h"

#include "CardTestSupport.h"
#include "Files.h"

#include <ostream>

namespace simcard::test {

const std::vector<CurveCase>& curveCases()
{
    // Function-local static, built once on first call, so every caller gets a reference to the
    // same vector in this order.
    static const std::vector<CurveCase> cases{
        {"nist-p256", "NistP256", Curve::NIST_P256, "prime256v1", "SHA256", hex("2A 86 48 CE 3D 03 01 07"), 64, 204},
        {"brainpool-p256", "BrainpoolP256", Curve::BRAINPOOL_P256, "brainpoolP256r1", "SHA256", hex("2B 24 03 03 02 08 01 01 07"), 64,
         205},
        {"brainpool-p384", "BrainpoolP384", Curve::BRAINPOOL_P384, "brainpoolP384r1", "SHA384", hex("2B 24 03 03 02 08 01 01 0B"), 96,
         270},
        {"brainpool-p512", "BrainpoolP512", Curve::BRAINPOOL_P512, "brainpoolP512r1", "SHA512", hex("2B 24 03 03 02 08 01 01 0D"), 128,
         337},
    };
    return cases;
}

void PrintTo(const CurveCase& curve, std::ostream* out)
{
    *out << curve.name;
}

Bytes selectTachographG2()
{
    return hex("00 A4 04 0C 06 FF 53 4D 52 44 54");
}

Bytes selectMasterFile()
{
    return hex("00 A4 00 0C 02 3F 00");
}

Bytes computeSignature(std::uint8_t le)
{
    // The header is followed by Le alone, with no Lc and no data, so the card reads the last byte
    // as the expected signature length. Tests pass 0x00 to ask for the whole signature.
    return {0x00, 0x2A, 0x9E, 0x9A, le};
}

Options g2Options(Profile profile, Curve curve, LinkCertificate link)
{
    Options options;
    options.profile = profile;
    options.curve = curve;
    options.link = link;
    return options;
}

SimulatedDriverCard g2Card(Profile profile, Curve curve, LinkCertificate link)
{
    return SimulatedDriverCard(g2Options(profile, curve, link));
}

std::filesystem::path committedPath(const std::string& curveName, const std::string& fileName)
{
    return std::filesystem::path(SIMCARD_G2_KEYS_DIR) / curveName / fileName;
}

Bytes readCommittedFile(const std::string& curveName, const std::string& fileName)
{
    return testfiles::readBytes(committedPath(curveName, fileName));
}

} // namespace simcard::test

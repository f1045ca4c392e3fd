#pragma once

#include "verifier/verifyDownload.h"

#include "CardDownload.h"
#include "Gen2TestPki.h"
#include "ScratchDirectory.h"
#include "SimulatedDriverCard.h"

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace verifiertest {

using Bytes = std::vector<std::uint8_t>;
using Records = std::vector<carddownload::Record>;
using merlocard::verifier::Application;
using merlocard::verifier::Report;

constexpr std::uint8_t G1_DATA = 0x00;
constexpr std::uint8_t G1_SIGNATURE = 0x01;
constexpr std::uint8_t G2_DATA = 0x02;
constexpr std::uint8_t G2_SIGNATURE = 0x03;

// A complete download of a freshly made simulated card.
Records downloadOf(const simcard::Options& options, carddownload::Layout layout = {});
simcard::Options cardOptions(simcard::Profile profile, simcard::Curve curve = simcard::Curve::NIST_P256,
                             simcard::LinkCertificate link = simcard::LinkCertificate::ABSENT);

// The simulated card's download with its second-generation certificates and signatures replaced by those
// of the oracle's libgcrypt card, whose curves the simulated card need not have.
Records downloadSignedBy(const ddd::test::Gen2Card& card);

// The record with that tag; std::out_of_range when there is none.
carddownload::Record& recordOf(Records& records, std::uint16_t fid, std::uint8_t appendix);
void removeRecord(Records& records, std::uint16_t fid, std::uint8_t appendix);

// Files of the simulated card's test PKI: the first-generation root key and, per curve, the committed
// second-generation certificates (root-certificate, link-certificate, card-ma-certificate ...).
Bytes gen1TestRootKey();
Bytes committedGen2File(simcard::Curve curve, const std::string& name);
std::filesystem::path committedGen2Path(simcard::Curve curve, const std::string& name);
Bytes readFixture(const std::string& name);

// A roots directory of the test's own making.
class RootsDirectory {
public:
    RootsDirectory();
    std::filesystem::path add(const std::string& name, const Bytes& bytes);
    // The first-generation test root and the second-generation test root of the curve.
    void addTestRoots(simcard::Curve curve);
    const std::filesystem::path& path() const { return scratch.path(); }
    // Roots of this directory alone; the test fails when a file is skipped.
    merlocard::verifier::Roots roots() const;

private:
    testfiles::ScratchDirectory scratch;
};

// The simulated card's whole test PKI of the curve.
merlocard::verifier::Roots testRoots(simcard::Curve curve);

// The independent verifier's verdict on the file: every chain and signature holds against these roots
// (the first-generation root key, second-generation root certificates).
bool oracleAccepts(const Bytes& file, const Bytes& gen1RootKey, const std::vector<Bytes>& gen2Roots);

// The report's failures and warnings, one per line, for assertion messages.
std::string describe(const Report& report);

} // namespace verifiertest

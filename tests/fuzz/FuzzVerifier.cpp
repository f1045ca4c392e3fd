// Download files from arbitrary bytes: the verifier reads whatever a file on disk holds. The roots include
// the simulated card's test PKI, so that inputs grown from its downloads reach every check.
#include <filesystem>
#include <span>

#include "FuzzInput.h"
#include "verifier/verifyDownload.h"

namespace {

using merlocard::verifier::Application;
using merlocard::verifier::Roots;

constexpr std::size_t IDENTIFICATION_SIZE = 143;
constexpr std::size_t NAME_SIZE = 35;

const Roots& roots()
{
    static const Roots roots = [] {
        Roots all = Roots::builtIn();
        const std::filesystem::path gen2(SIMCARD_G2_KEYS_DIR);
        all.addDirectories({SIMCARD_KEYS_DIR, gen2 / "nist-p256", gen2 / "brainpool-p256"});
        return all;
    }();
    return roots;
}

void checkReport(const merlocard::verifier::Report& report)
{
    for (const auto& failure : report.failures) {
        FUZZ_CHECK(!failure.reason.empty());
    }
    // Every download has a first-generation chain; a verified one ended at a root and opened two certificates.
    if (report.verified()) {
        FUZZ_CHECK(!report.chainEnds.empty() && report.chainEnds[0].application == Application::G1);
        FUZZ_CHECK(report.signaturesChecked >= 2);
    }
    if (report.identity) {
        FUZZ_CHECK(report.identity->identification.size() == IDENTIFICATION_SIZE);
        FUZZ_CHECK(report.identity->cardNumber.size() == 16);
        FUZZ_CHECK(report.identity->surname.bytes.size() == NAME_SIZE);
        FUZZ_CHECK(report.identity->firstNames.bytes.size() == NAME_SIZE);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        checkReport(merlocard::verifier::verifyDownload(std::span(data, size), roots()));
        FUZZ_CHECK(size > 0);
    } catch (const merlocard::verifier::UnreadableDownload& error) {
        FUZZ_CHECK(size == 0 ? error.offset() == 0 : error.offset() < size);
    }
    return 0;
}

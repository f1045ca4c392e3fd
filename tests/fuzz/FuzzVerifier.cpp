// Download files from arbitrary bytes: the verifier reads whatever a file on disk holds. The roots include
// the simulated card's test PKI, so that inputs grown from its downloads reach every check. The same bytes handed
// record by record to an early check, as a download hands them over, must not change the verdict.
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

// Record by record, each as far as its header says, as the download hands them over.
merlocard::verifier::EarlySignatures handedOverRecordByRecord(std::span<const std::uint8_t> file)
{
    constexpr std::size_t HEADER_SIZE = 5;
    merlocard::verifier::EarlySignatures early;
    for (std::size_t offset = 0; offset + HEADER_SIZE <= file.size();) {
        const std::size_t end = offset + HEADER_SIZE + (std::size_t{file[offset + 3]} << 8 | file[offset + 4]);
        if (end > file.size()) {
            break;
        }
        early.add(file.subspan(offset, end - offset));
        offset = end;
    }
    return early;
}

void checkSameVerdict(const merlocard::verifier::Report& alone, const merlocard::verifier::Report& withEarly)
{
    FUZZ_CHECK(alone.failures.size() == withEarly.failures.size());
    for (std::size_t index = 0; index < alone.failures.size(); ++index) {
        FUZZ_CHECK(alone.failures[index].text() == withEarly.failures[index].text());
    }
    FUZZ_CHECK(alone.signaturesChecked == withEarly.signaturesChecked);
    FUZZ_CHECK(alone.chainEnds.size() == withEarly.chainEnds.size());
    FUZZ_CHECK(alone.missingRoots.size() == withEarly.missingRoots.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const std::span file(data, size);
        const auto report = merlocard::verifier::verifyDownload(file, roots());
        checkReport(report);
        FUZZ_CHECK(size > 0);
        checkSameVerdict(report, merlocard::verifier::verifyDownload(file, roots(), handedOverRecordByRecord(file)));
    } catch (const merlocard::verifier::UnreadableDownload& error) {
        FUZZ_CHECK(size == 0 ? error.offset() == 0 : error.offset() < size);
    }
    return 0;
}

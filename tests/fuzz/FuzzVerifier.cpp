// Download files from arbitrary bytes: the verifier reads whatever a file on disk holds. The roots include
// the simulated card's test PKI, so that inputs grown from its downloads reach every check. The same bytes handed
// record by record to an early check, as a download hands them over, must not change the verdict. A file that
// verifies holds one card (the same card number in both applications), and relabelling two of its signed files
// with their signatures makes it one that does not.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "FuzzInput.h"
#include "verifier/verifyDownload.h"

namespace {

using merlocard::verifier::Application;
using merlocard::verifier::Roots;

constexpr std::size_t IDENTIFICATION_SIZE = 143;
constexpr std::size_t NAME_SIZE = 35;
constexpr std::size_t HEADER_SIZE = 5;
constexpr std::uint16_t IDENTIFICATION = 0x0520;

// A record as the file lays it out, read here apart from the verifier.
struct RawRecord {
    std::size_t offset;
    std::uint16_t fid;
    std::uint8_t appendix;
    std::span<const std::uint8_t> value;
};

std::vector<RawRecord> rawRecordsOf(std::span<const std::uint8_t> file)
{
    std::vector<RawRecord> records;
    for (std::size_t offset = 0; offset + HEADER_SIZE <= file.size();) {
        const std::size_t length = std::size_t{file[offset + 3]} << 8 | file[offset + 4];
        if (offset + HEADER_SIZE + length > file.size()) {
            break;
        }
        records.push_back({offset, static_cast<std::uint16_t>(file[offset] << 8 | file[offset + 1]), file[offset + 2],
                           file.subspan(offset + HEADER_SIZE, length)});
        offset += HEADER_SIZE + length;
    }
    return records;
}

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

// The card number of each application's identification record.
void checkOneCard(const std::vector<RawRecord>& records)
{
    std::vector<std::span<const std::uint8_t>> cardNumbers;
    for (const RawRecord& record : records) {
        if (record.fid == IDENTIFICATION && record.appendix % 2 == 0 && record.value.size() == IDENTIFICATION_SIZE) {
            cardNumbers.push_back(record.value.subspan(1, 16));
        }
    }
    for (const auto& number : cardNumbers) {
        FUZZ_CHECK(std::ranges::equal(number, cardNumbers.front()));
    }
}

// The index of each signed data record (a data record followed by its signature record) of the application.
std::vector<std::size_t> signedDataRecords(const std::vector<RawRecord>& records, std::uint8_t dataAppendix)
{
    std::vector<std::size_t> indices;
    for (std::size_t index = 0; index + 1 < records.size(); ++index) {
        if (records[index].appendix == dataAppendix && records[index + 1].appendix == dataAppendix + 1
            && records[index + 1].fid == records[index].fid) {
            indices.push_back(index);
        }
    }
    return indices;
}

void setFid(std::vector<std::uint8_t>& file, const RawRecord& record, std::uint16_t fid)
{
    file[record.offset] = static_cast<std::uint8_t>(fid >> 8);
    file[record.offset + 1] = static_cast<std::uint8_t>(fid);
}

// The first two signed files of the application whose sizes differ, each with the other's tag, signature records
// included.
std::optional<std::vector<std::uint8_t>> relabelled(std::span<const std::uint8_t> file,
                                                    const std::vector<RawRecord>& records, std::uint8_t dataAppendix)
{
    const auto indices = signedDataRecords(records, dataAppendix);
    for (std::size_t i = 0; i + 1 < indices.size(); ++i) {
        const RawRecord& first = records[indices[i]];
        const RawRecord& second = records[indices[i + 1]];
        if (first.value.size() == second.value.size()) {
            continue;
        }
        std::vector<std::uint8_t> changed(file.begin(), file.end());
        for (const std::size_t offset : {std::size_t{0}, std::size_t{1}}) {
            setFid(changed, records[indices[i] + offset], second.fid);
            setFid(changed, records[indices[i + 1] + offset], first.fid);
        }
        return changed;
    }
    return std::nullopt;
}

void checkRelabelsFail(std::span<const std::uint8_t> file, const std::vector<RawRecord>& records)
{
    for (const std::uint8_t dataAppendix : {std::uint8_t{0x00}, std::uint8_t{0x02}}) {
        if (const auto changed = relabelled(file, records, dataAppendix)) {
            try {
                FUZZ_CHECK(!merlocard::verifier::verifyDownload(*changed, roots()).verified());
            } catch (const merlocard::verifier::UnreadableDownload&) {
            }
        }
    }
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
        if (report.verified()) {
            const auto records = rawRecordsOf(file);
            checkOneCard(records);
            checkRelabelsFail(file, records);
        }
    } catch (const merlocard::verifier::UnreadableDownload& error) {
        FUZZ_CHECK(size == 0 ? error.offset() == 0 : error.offset() < size);
    }
    return 0;
}

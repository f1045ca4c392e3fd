/*
 * Builds a checked view of a download's records. The constructor walks the records in order, keeps
 * the first data record of each application and file identifier, and pairs it with a signature
 * record directly after it. It then reports catalogue files that are mandatory but absent; the
 * second generation's list is checked only when some record belongs to it. The lookups read only
 * the map and pairs built here.
 */
#include "Structure.h"

#include "FileCatalogue.h"

#include <algorithm>

namespace merlocard::verifier {
namespace {

constexpr std::uint16_t APPLICATION_IDENTIFICATION = 0x0501;
constexpr std::uint16_t FIRST_VERSION_2_STRUCTURE = 0x0101;

// A signature matches a data record of the same file identifier whose appendix is one lower; a
// signature record never matches another signature record.
bool isSignatureOf(const Record& signature, const Record& data)
{
    return signature.isSignature() && !data.isSignature() && signature.fid == data.fid
        && signature.appendix == data.appendix + 1;
}

} // namespace

Contents::Contents(const std::vector<Record>& records, std::vector<Failure>& failures)
{
    gen2 = std::ranges::any_of(records, [](const Record& record) { return record.application() == Application::G2; });
    for (std::size_t index = 0; index < records.size(); ++index) {
        addRecord(records, index, failures);
    }
    checkPresence(Application::G1, failures);
    if (gen2) {
        checkPresence(Application::G2, failures);
    }
}

void Contents::addRecord(const std::vector<Record>& records, std::size_t index, std::vector<Failure>& failures)
{
    const Record& record = records[index];
    const Application application = record.application();
    if (record.isSignature()) {
        if (index == 0 || !isSignatureOf(record, records[index - 1])) {
            failures.push_back({application, record.fid, "signature record does not follow its data record", {}});
        } else if (dataRecords.at({application, record.fid}).index == index - 1) {
            pairs.push_back({application, record.fid, records[index - 1].value, record.value});
        }
        return;
    }
    // emplace leaves the first record in place, so a repeat is reported and not checked for a
    // signature.
    if (!dataRecords.emplace(std::pair(application, record.fid), DataRecord{index, record.value}).second) {
        failures.push_back({application, record.fid, "appears twice", {}});
        return;
    }
    // The signature is looked for in the next record because the loop reaches that record only
    // later.
    const bool signedHere = index + 1 < records.size() && isSignatureOf(records[index + 1], record);
    if (!signedHere && findEntry(application, record.fid)->signing == Signing::ALWAYS) {
        failures.push_back({application, record.fid, "not signed", {}});
    }
}

void Contents::checkPresence(Application application, std::vector<Failure>& failures) const
{
    for (const CatalogueEntry& entry : catalogueOf(application)) {
        if (entry.presence == Presence::MANDATORY && !dataRecords.contains({application, entry.fid})) {
            failures.push_back({application, entry.fid, "missing", {}});
        }
    }
}

std::optional<ByteView> Contents::data(Application application, std::uint16_t fid) const
{
    const auto found = dataRecords.find({application, fid});
    return found == dataRecords.end() ? std::nullopt : std::optional(found->second.value);
}

bool Contents::isSigned(Application application, std::uint16_t fid) const
{
    return std::ranges::any_of(pairs, [&](const SignedFile& file) {
        return file.application == application && file.fid == fid;
    });
}

bool Contents::announcesVersion2() const
{
    const auto identification = data(Application::G2, APPLICATION_IDENTIFICATION);
    // Reads bytes 1 and 2 big-endian: bytes 01 01 give 0x0101 and announce version 2, 00 FF gives
    // 0x00FF and does not; fewer than three bytes never announce it.
    return identification && identification->size() >= 3
        && bigEndian16(identification->subspan(1)) >= FIRST_VERSION_2_STRUCTURE;
}

} // namespace merlocard::verifier

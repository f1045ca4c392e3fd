/*
 * Builds the verifier tests' inputs and checks. It makes downloads of a simulated driver card,
 * either as the card gives them or re-signed with a generated second-generation card's
 * certificates and key. It finds and removes records by tag so a test can edit a download, and
 * reads the committed test PKI files and fixtures. RootsDirectory turns files written into a
 * scratch directory into verifier Roots. A test usually compares the verifier's Report, rendered
 * by describe, with oracleAccepts, an independent verifier's verdict on the same bytes.
 */
#include "VerifierTestSupport.h"

#include "Files.h"

#include "ddd/DownloadFile.h"
#include "ddd/RootKey.h"
#include "ddd/Verification.h"

#include "Curves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace verifiertest {
namespace {

auto withTag(std::uint16_t fid, std::uint8_t appendix)
{
    // Both the file identifier and the appendix must match, so a data record and its signature
    // record, which share a fid, are told apart.
    return [fid, appendix](const carddownload::Record& record) {
        return record.fid == fid && record.appendix == appendix;
    };
}

} // namespace

simcard::Options cardOptions(simcard::Profile profile, simcard::Curve curve, simcard::LinkCertificate link)
{
    simcard::Options options;
    options.profile = profile;
    options.curve = curve;
    options.link = link;
    return options;
}

Records downloadOf(const simcard::Options& options, carddownload::Layout layout)
{
    simcard::SimulatedDriverCard card(options);
    return carddownload::downloadRecords(card, layout);
}

Records downloadSignedBy(const ddd::test::Gen2Card& card)
{
    // The G2_V1 profile on the default curve supplies the record layout whose certificates and
    // signatures are overwritten below.
    Records records = downloadOf(cardOptions(simcard::Profile::G2_V1));
    recordOf(records, 0xC101, G2_DATA).value = card.cardCertificate;
    recordOf(records, 0xC108, G2_DATA).value = card.memberStateCertificate;
    // The link certificate goes directly after the member-state certificate record. The iterator
    // from find_if is used before the insert, which is the only call that can move the elements.
    if (card.linkCertificate) {
        const auto ca = std::ranges::find_if(records, withTag(0xC108, G2_DATA));
        records.insert(ca + 1, carddownload::Record{0xC109, G2_DATA, *card.linkCertificate});
    }
    // Signing runs last, so each signature covers the certificate values as replaced and inserted
    // above. Each G2 signature record signs the value of the record just before it, which assumes
    // every signature follows its data. For example, records [C101 02][C101 03] give index 1 the
    // signature of index 0's value. The loop starts at 1 because the first record has no
    // predecessor.
    for (std::size_t index = 1; index < records.size(); ++index) {
        if (records[index].appendix == G2_SIGNATURE) {
            records[index].value = card.cardKey.sign(records[index - 1].value);
        }
    }
    return records;
}

carddownload::Record& recordOf(Records& records, std::uint16_t fid, std::uint8_t appendix)
{
    // Only the first record with the tag is returned; a later duplicate cannot be reached this
    // way.
    const auto found = std::ranges::find_if(records, withTag(fid, appendix));
    if (found == records.end()) {
        throw std::out_of_range("no record with that tag");
    }
    return *found;
}

void removeRecord(Records& records, std::uint16_t fid, std::uint8_t appendix)
{
    // Erases only the first record with the tag; any later record with the same tag stays.
    records.erase(std::ranges::find_if(records, withTag(fid, appendix)));
}

Bytes gen1TestRootKey()
{
    return testfiles::readBytes(SIMCARD_ROOT_PUBLIC_KEY);
}

std::filesystem::path committedGen2Path(simcard::Curve curve, const std::string& name)
{
    // Laid out as keys directory / curve parameter name / name plus ".bin", e.g.
    // "root-certificate" becomes ".../<curve name>/root-certificate.bin".
    return std::filesystem::path(SIMCARD_G2_KEYS_DIR) / std::string(simcard::parametersOf(curve).name) / (name + ".bin");
}

Bytes committedGen2File(simcard::Curve curve, const std::string& name)
{
    return testfiles::readBytes(committedGen2Path(curve, name));
}

Bytes readFixture(const std::string& name)
{
    return testfiles::readBytes(std::filesystem::path(VERIFIER_FIXTURES_DIR) / name);
}

RootsDirectory::RootsDirectory() : scratch("verifier-roots") {}

std::filesystem::path RootsDirectory::add(const std::string& name, const Bytes& bytes)
{
    const auto file = scratch.path() / name;
    // The full path is returned so a test can change or remove the file afterwards.
    testfiles::writeBytes(file, bytes);
    return file;
}

void RootsDirectory::addTestRoots(simcard::Curve curve)
{
    // These fixed file names are the only files addTestRoots writes.
    add("g1-root-key.bin", gen1TestRootKey());
    add("g2-root-certificate.bin", committedGen2File(curve, "root-certificate"));
}

merlocard::verifier::Roots RootsDirectory::roots() const
{
    merlocard::verifier::Roots roots;
    // Each file that addDirectory skips becomes a non-fatal test failure that carries its reason.
    // The roots loaded from the other files are still returned.
    for (const auto& skipped : roots.addDirectory(scratch.path())) {
        ADD_FAILURE() << "skipped " << skipped.path << ": " << skipped.reason;
    }
    return roots;
}

merlocard::verifier::Roots testRoots(simcard::Curve curve)
{
    // The directory exists only for this call; the roots are loaded from it before it goes out of
    // scope.
    RootsDirectory directory;
    directory.addTestRoots(curve);
    return directory.roots();
}

bool oracleAccepts(const Bytes& file, const Bytes& gen1RootKey, const std::vector<Bytes>& gen2Roots)
{
    ddd::Gen2Trust trust;
    for (const Bytes& root : gen2Roots) {
        // Anchors are built outside the try, so a certificate that fromCertificate rejects ends
        // the call with its exception rather than a false verdict.
        trust.anchors.push_back(ddd::Gen2TrustAnchor::fromCertificate(root));
    }
    try {
        // Both the download and the first-generation root key are parsed inside the try. Only
        // MalformedFile becomes false; any other exception propagates.
        return ddd::verifyDownload(ddd::parseDownloadFile(file), ddd::parseRootKey(gen1RootKey), trust).allValid();
    } catch (const ddd::MalformedFile&) {
        return false;
    }
}

std::string describe(const Report& report)
{
    std::string text;
    // Failures come first and missing roots after them, each on its own line, e.g. "failure:
    // ...\nwarning: ...\n".
    for (const auto& failure : report.failures) {
        text += "failure: " + failure.text() + "\n";
    }
    for (const auto& missing : report.missingRoots) {
        text += "warning: " + missing.text() + "\n";
    }
    return text;
}

} // namespace verifiertest

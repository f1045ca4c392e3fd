/*
 * Verifies a download file's records in two independent parts. The first is the first-generation
 * RSA chain from the root key to the card key. The second, when second-generation records exist,
 * is the chain from the anchors to the Card_Sign certificate. Each chain failure is recorded as a
 * message instead of being thrown. Every signature record is then checked against the record just
 * before it, using whichever key its generation obtained; a missing key makes those signatures
 * invalid.
 */
#include "Verification.h"

#include "Certificate.h"
#include "Ecdsa.h"
#include "Gen2Chain.h"
#include "Signature.h"

#include <algorithm>

namespace ddd {
namespace {

constexpr std::uint16_t CARD_CERTIFICATE = 0xC100;
constexpr std::uint16_t MEMBER_STATE_CERTIFICATE = 0xC108;
constexpr std::uint16_t CARD_SIGN_CERTIFICATE = 0xC101;
constexpr std::uint16_t LINK_CERTIFICATE = 0xC109;

// Returns the single record with this file identifier and appendix, or nullptr when there is none;
// two or more are refused rather than picking one.
const Bytes* findCertificateRecord(const std::vector<Record>& records, std::uint16_t fid, Appendix appendix,
                                   const std::string& name)
{
    const auto isCertificate = [fid, appendix](const Record& record) {
        return record.fid == fid && record.appendix == appendix;
    };
    if (std::ranges::count_if(records, isCertificate) > 1) {
        throw InvalidCertificate("more than one " + name + " record");
    }
    const auto found = std::ranges::find_if(records, isCertificate);
    return found == records.end() ? nullptr : &found->value;
}

const Bytes& certificateRecord(const std::vector<Record>& records, std::uint16_t fid, Appendix appendix,
                               const std::string& name)
{
    const Bytes* found = findCertificateRecord(records, fid, appendix, name);
    if (found == nullptr) {
        throw InvalidCertificate("no " + name + " record");
    }
    return *found;
}

// The member-state key, opened with the root key, then opens the card certificate; each failure is
// prefixed with the certificate it concerns.
PublicKey cardKey(const std::vector<Record>& records, const PublicKey& root)
{
    PublicKey memberState;
    try {
        memberState = openCertificate(
            certificateRecord(records, MEMBER_STATE_CERTIFICATE, Appendix::DATA, "member-state certificate"), root);
    } catch (const InvalidCertificate& error) {
        throw InvalidCertificate(std::string("member-state certificate: ") + error.what());
    }
    try {
        return openCertificate(certificateRecord(records, CARD_CERTIFICATE, Appendix::DATA, "card certificate"),
                               memberState);
    } catch (const InvalidCertificate& error) {
        throw InvalidCertificate(std::string("card certificate: ") + error.what());
    }
}

Gen2Certificate gen2CardSign(const std::vector<Record>& records, const Gen2Trust& trust)
{
    // Checked first, so with no anchors the chain fails with this message even when certificates
    // are also missing.
    if (trust.anchors.empty()) {
        throw InvalidCertificate("no trust anchor given for second-generation certificates");
    }
    const Bytes& cardSign = certificateRecord(records, CARD_SIGN_CERTIFICATE, Appendix::GEN2_DATA, "Card_Sign certificate");
    const Bytes& memberState =
        certificateRecord(records, MEMBER_STATE_CERTIFICATE, Appendix::GEN2_DATA, "member-state certificate");
    // The link record is optional; only a duplicate of it is an error.
    const Bytes* link = findCertificateRecord(records, LINK_CERTIFICATE, Appendix::GEN2_DATA, "link certificate");
    Gen2ChainCertificates certificates{cardSign, memberState, std::nullopt};
    if (link != nullptr) {
        certificates.link = *link;
    }
    return verifyGen2Chain(certificates, trust.anchors, trust.referenceTime);
}

bool isGen2Record(const Record& record)
{
    return record.appendix == Appendix::GEN2_DATA || record.appendix == Appendix::GEN2_SIGNATURE;
}

// The signing key is whichever the chain of its generation gave: an RSA key or a Card_Sign certificate.
struct SigningKeys {
    const PublicKey* gen1;
    const Gen2Certificate* gen2;
};

// A signature record is valid only when the record before it has the same file identifier and the
// data appendix of its generation, and a key for that generation exists; index 0 has no record
// before it.
bool signsPrecedingData(const std::vector<Record>& records, std::size_t index, const SigningKeys& keys)
{
    if (index == 0) {
        return false;
    }
    const Record& signature = records[index];
    const Record& data = records[index - 1];
    if (data.fid != signature.fid) {
        return false;
    }
    // Any other signature record is second-generation, since the caller passes only records for
    // which isSignature holds.
    if (signature.appendix == Appendix::SIGNATURE) {
        return keys.gen1 != nullptr && data.appendix == Appendix::DATA
            && isValidSignature(*keys.gen1, data.value, signature.value);
    }
    return keys.gen2 != nullptr && data.appendix == Appendix::GEN2_DATA
        && isValidEcdsaSignature(*keys.gen2->curve, keys.gen2->publicPoint, data.value, signature.value);
}

bool isSignature(const Record& record)
{
    return record.appendix == Appendix::SIGNATURE || record.appendix == Appendix::GEN2_SIGNATURE;
}

} // namespace

bool Verification::allValid() const
{
    // Data records carry nullopt and count as valid; gen2ChainValid is also true when there is no
    // second-generation block, because its error then stays empty.
    return chainValid() && gen2ChainValid()
        && std::ranges::all_of(signatureValid, [](const auto& valid) { return valid.value_or(true); });
}

Verification verifyDownload(const std::vector<Record>& records, const PublicKey& root, const Gen2Trust& gen2)
{
    Verification verification;
    std::optional<PublicKey> gen1Key;
    // A first-generation chain failure is recorded and verification carries on; that generation's
    // signatures then come out false for lack of a key.
    try {
        gen1Key = cardKey(records, root);
    } catch (const InvalidCertificate& error) {
        verification.chainError = error.what();
    }
    std::optional<Gen2Certificate> gen2Key;
    verification.hasGen2Block = std::ranges::any_of(records, isGen2Record);
    if (verification.hasGen2Block) {
        try {
            gen2Key = gen2CardSign(records, gen2);
        } catch (const InvalidCertificate& error) {
            verification.gen2ChainError = error.what();
        }
    }
    // Pointers into the optionals above, which outlive keys; nullptr marks a generation without a
    // usable key.
    const SigningKeys keys{gen1Key ? &*gen1Key : nullptr, gen2Key ? &*gen2Key : nullptr};
    for (std::size_t index = 0; index < records.size(); ++index) {
        // One entry per record, in order, so callers can index signatureValid by record position.
        verification.signatureValid.push_back(isSignature(records[index])
                                                  ? std::optional(signsPrecedingData(records, index, keys))
                                                  : std::nullopt);
    }
    return verification;
}

} // namespace ddd

#include "Verification.h"

#include "Certificate.h"
#include "Signature.h"

#include <algorithm>

namespace ddd {
namespace {

constexpr std::uint16_t CARD_CERTIFICATE = 0xC100;
constexpr std::uint16_t MEMBER_STATE_CERTIFICATE = 0xC108;

const Bytes& certificateRecord(const std::vector<Record>& records, std::uint16_t fid, const char* name)
{
    const auto isCertificate = [fid](const Record& record) {
        return record.fid == fid && record.appendix == Appendix::DATA;
    };
    const auto found = std::ranges::find_if(records, isCertificate);
    if (found == records.end()) {
        throw InvalidCertificate(std::string("no ") + name + " record");
    }
    if (std::ranges::count_if(records, isCertificate) > 1) {
        throw InvalidCertificate(std::string("more than one ") + name + " record");
    }
    return found->value;
}

PublicKey cardKey(const std::vector<Record>& records, const PublicKey& root)
{
    PublicKey memberState;
    try {
        memberState = openCertificate(certificateRecord(records, MEMBER_STATE_CERTIFICATE, "member-state certificate"), root);
    } catch (const InvalidCertificate& error) {
        throw InvalidCertificate(std::string("member-state certificate: ") + error.what());
    }
    try {
        return openCertificate(certificateRecord(records, CARD_CERTIFICATE, "card certificate"), memberState);
    } catch (const InvalidCertificate& error) {
        throw InvalidCertificate(std::string("card certificate: ") + error.what());
    }
}

bool signsPrecedingData(const std::vector<Record>& records, std::size_t index, const PublicKey* card)
{
    if (card == nullptr || index == 0) {
        return false;
    }
    const Record& signature = records[index];
    const Record& data = records[index - 1];
    return data.fid == signature.fid && data.appendix == Appendix::DATA
        && isValidSignature(*card, data.value, signature.value);
}

} // namespace

bool Verification::allValid() const
{
    return chainValid() && std::ranges::all_of(signatureValid, [](const auto& valid) { return valid.value_or(true); });
}

Verification verifyDownload(const std::vector<Record>& records, const PublicKey& root)
{
    Verification verification;
    std::optional<PublicKey> card;
    try {
        card = cardKey(records, root);
    } catch (const InvalidCertificate& error) {
        verification.chainError = error.what();
    }
    for (std::size_t index = 0; index < records.size(); ++index) {
        const bool isSignature = records[index].appendix == Appendix::SIGNATURE;
        verification.signatureValid.push_back(
            isSignature ? std::optional(signsPrecedingData(records, index, card ? &*card : nullptr)) : std::nullopt);
    }
    return verification;
}

} // namespace ddd

/*
 * Builds the first-generation chain from a root down to the card key. gen1CardKey opens the CA
 * certificate C108 under an installed root with openUnderRoot, then the card certificate C100
 * under the CA's key with openCardCertificate. Along the way the Report records each signature
 * checked, the chain end and both validities. Any CheckFailed becomes one failure against the file
 * being checked, and then no key is returned.
 */
#include "Gen1Chain.h"

#include "CheckFailed.h"
#include "Gen1Certificate.h"

namespace merlocard::verifier {
namespace {

constexpr std::uint16_t CARD_CERTIFICATE = 0xC100;
constexpr std::uint16_t CA_CERTIFICATE = 0xC108;
constexpr std::uint32_t NO_END_OF_VALIDITY = 0xFFFFFFFF;

CertificateValidity validityOf(std::uint16_t fid, const gen1::OpenedCertificate& certificate)
{
    CertificateValidity validity{Application::G1, fid, certificate.holder, std::nullopt, std::nullopt};
    // All ones means no end of validity; any other value is taken as seconds since the epoch.
    if (certificate.endOfValidity != NO_END_OF_VALIDITY) {
        validity.expiry = std::chrono::sys_seconds(std::chrono::seconds(certificate.endOfValidity));
    }
    return validity;
}

// Tries every root of the certificate's key identifier; the first that opens it is where the chain ends.
gen1::OpenedCertificate openUnderRoot(ByteView certificate, const RootStore& roots, Report& report)
{
    const KeyIdentifier authority = gen1::authorityOf(certificate);
    const auto candidates = roots.gen1Named(authority);
    if (candidates.empty()) {
        throw CheckFailed("certificate is issued by a first-generation root that is not installed",
                          "root " + hexOf(authority));
    }
    // Counted once per certificate, however many candidate roots are tried.
    ++report.signaturesChecked;
    std::optional<CheckFailed> refusal;
    // The first root that opens the certificate wins. candidates is not empty here, so when every
    // root refuses, the last refusal is set and rethrown.
    for (const Gen1Root* root : candidates) {
        try {
            gen1::OpenedCertificate opened =
                gen1::openCertificate(certificate, root->key, gen1::MEMBER_STATE_TYPE, "root " + hexOf(authority));
            report.chainEnds.push_back({Application::G1, root->info, std::nullopt});
            return opened;
        } catch (const CheckFailed& error) {
            refusal = error;
        }
    }
    throw *refusal;
}

RsaKey openCardCertificate(ByteView certificate, const gen1::OpenedCertificate& ca, Report& report)
{
    const KeyIdentifier authority = gen1::authorityOf(certificate);
    // The card certificate must name the CA certificate's holder before the CA key is tried on it.
    if (authority != ca.holder) {
        throw CheckFailed("certificate is not issued by the download's CA certificate",
                          "its authority " + hexOf(authority) + " is not the CA certificate's key " + hexOf(ca.holder));
    }
    ++report.signaturesChecked;
    gen1::OpenedCertificate opened =
        gen1::openCertificate(certificate, ca.key, gen1::DRIVER_CARD_TYPE, "the CA certificate");
    report.validities.push_back(validityOf(CARD_CERTIFICATE, opened));
    return opened.key;
}

} // namespace

std::optional<RsaKey> gen1CardKey(const Contents& contents, const RootStore& roots, Report& report)
{
    const auto caRecord = contents.data(Application::G1, CA_CERTIFICATE);
    const auto cardRecord = contents.data(Application::G1, CARD_CERTIFICATE);
    // Without both certificates there is no chain, and nothing is reported.
    if (!caRecord || !cardRecord) {
        return std::nullopt;
    }
    // `checking` moves to C100 only once the CA has opened, so a failure is filed against the
    // certificate that caused it.
    std::uint16_t checking = CA_CERTIFICATE;
    try {
        const gen1::OpenedCertificate ca = openUnderRoot(*caRecord, roots, report);
        report.validities.push_back(validityOf(CA_CERTIFICATE, ca));
        checking = CARD_CERTIFICATE;
        return openCardCertificate(*cardRecord, ca, report);
    } catch (const CheckFailed& error) {
        report.failures.push_back({Application::G1, checking, error.what(), error.detail()});
    }
    return std::nullopt;
}

} // namespace merlocard::verifier

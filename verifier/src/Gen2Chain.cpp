/*
 * Checks the second-generation certificate chain of a download and returns the card sign key when
 * it holds. gen2CardSignKey reads C101, C108 and C109 and decodes each into a Certified, which
 * pairs the certificate with its key and records its validity. It then anchors C108 either
 * directly under an installed root or through the download's link certificate, checks a link the
 * anchoring did not use, and finally checks C101 against C108. The checks share the Report, which
 * collects signature counts, failures, chain ends and missing roots. They also share the linkUsed
 * flag, so anchorCa must run before checkLinkUnlessUsed.
 */
#include "Gen2Chain.h"

#include "CheckFailed.h"
#include "CvCertificate.h"

#include <algorithm>

namespace merlocard::verifier {
namespace {

constexpr std::uint16_t CARD_SIGN_CERTIFICATE = 0xC101;
constexpr std::uint16_t CA_CERTIFICATE = 0xC108;
constexpr std::uint16_t LINK_CERTIFICATE = 0xC109;

// The key is taken once when decoding, so later signature checks use it without reading the
// certificate again.
struct Certified {
    gen2::CvCertificate certificate;
    EcKey key;
};

class Gen2ChainCheck {
public:
    Gen2ChainCheck(const RootStore& roots, Report& report) : roots(roots), report(report) {}

    std::optional<Certified> certified(ByteView encoded, std::uint16_t fid, std::uint8_t role);
    bool anchorCa(const Certified& ca, const std::optional<Certified>& link);
    // A link certificate the chain did not need is still checked wherever its root is installed.
    void checkLinkUnlessUsed(const Certified& link);
    std::optional<EcKey> cardSignKey(const Certified& cardSign, const Certified& ca);

private:
    const Gen2Root* rootThatSigned(const Certified& subject, std::uint16_t fid);
    bool anchorLink(const Certified& link);
    void fail(std::uint16_t fid, const CheckFailed& error)
    {
        report.failures.push_back({Application::G2, fid, error.what(), error.detail()});
    }

    const RootStore& roots;
    Report& report;
    // Set by anchorCa when C108 is anchored through the link; until then checkLinkUnlessUsed
    // treats the link as unchecked.
    bool linkUsed = false;
};

std::optional<Certified> Gen2ChainCheck::certified(ByteView encoded, std::uint16_t fid, std::uint8_t role)
{
    // Decoding, the role check and key extraction all throw CheckFailed; any of them records one
    // failure under fid and yields nothing. The validity is recorded only when all three pass,
    // with effective and expiry read as seconds since the epoch.
    try {
        const gen2::CvCertificate certificate = gen2::decodeCertificate(encoded);
        gen2::checkRole(certificate, role);
        Certified certified{certificate, gen2::keyOf(certificate)};
        report.validities.push_back({Application::G2, fid, certificate.holder,
                                     std::chrono::sys_seconds(std::chrono::seconds(certificate.effective)),
                                     std::chrono::sys_seconds(std::chrono::seconds(certificate.expiry))});
        return certified;
    } catch (const CheckFailed& error) {
        fail(fid, error);
    }
    return std::nullopt;
}

// The first root of the subject's authority whose key made its signature; a failure when there are such
// roots and none did, nothing more when there are none.
const Gen2Root* Gen2ChainCheck::rootThatSigned(const Certified& subject, std::uint16_t fid)
{
    const KeyIdentifier authority = subject.certificate.authority;
    const auto candidates = roots.gen2Named(authority);
    if (candidates.empty()) {
        return nullptr;
    }
    // Counted once per subject, not per candidate: two installed roots with the same identifier
    // still add one.
    ++report.signaturesChecked;
    std::optional<CheckFailed> refusal;
    // Candidates are tried in the order added and the first that verifies wins. The list is not
    // empty here, so each pass either returns or sets refusal, and the dereference below always
    // finds the last candidate's error.
    for (const Gen2Root* root : candidates) {
        try {
            gen2::checkSignedBy(subject.certificate, root->key, "root " + hexOf(authority));
            return root;
        } catch (const CheckFailed& error) {
            refusal = error;
        }
    }
    fail(fid, *refusal);
    return nullptr;
}

bool Gen2ChainCheck::anchorLink(const Certified& link)
{
    // A link whose root is not installed is only a missing root: it returns true, so the CA
    // signature under the link is still checked.
    if (roots.gen2Named(link.certificate.authority).empty()) {
        report.missingRoots.push_back({LINK_CERTIFICATE, link.certificate.authority});
        return true;
    }
    const Gen2Root* root = rootThatSigned(link, LINK_CERTIFICATE);
    if (root != nullptr) {
        report.chainEnds.push_back({Application::G2, root->info, link.certificate.holder});
    }
    return root != nullptr;
}

// Whether C108 holds: signed by an installed root, or by the download's link certificate that holds; a root
// that nobody installed only warns.
bool Gen2ChainCheck::anchorCa(const Certified& ca, const std::optional<Certified>& link)
{
    const KeyIdentifier authority = ca.certificate.authority;
    // With a root of C108's authority installed, the link is not consulted, even if it names the
    // same authority.
    if (!roots.gen2Named(authority).empty()) {
        const Gen2Root* root = rootThatSigned(ca, CA_CERTIFICATE);
        if (root != nullptr) {
            report.chainEnds.push_back({Application::G2, root->info, std::nullopt});
        }
        return root != nullptr;
    }
    // With no usable link, the missing root is recorded and true is returned, so C101 is still
    // checked under C108.
    if (!link || link->certificate.holder != authority) {
        report.missingRoots.push_back({CA_CERTIFICATE, authority});
        return true;
    }
    // Set before the link is anchored, so a link that fails here is not checked again and its
    // failure is not reported twice.
    linkUsed = true;
    if (!anchorLink(*link)) {
        return false;
    }
    // Counts only the link-to-CA signature; anchorLink counted the link's own signature.
    ++report.signaturesChecked;
    try {
        gen2::checkSignedBy(ca.certificate, link->key, "the link certificate");
        return true;
    } catch (const CheckFailed& error) {
        fail(CA_CERTIFICATE, error);
    }
    return false;
}

void Gen2ChainCheck::checkLinkUnlessUsed(const Certified& link)
{
    if (!linkUsed) {
        // The result is discarded: a failure reaches the report through rootThatSigned. With no
        // root installed nothing is recorded, unlike anchorLink.
        rootThatSigned(link, LINK_CERTIFICATE);
    }
}

std::optional<EcKey> Gen2ChainCheck::cardSignKey(const Certified& cardSign, const Certified& ca)
{
    try {
        // A C101 issued by another key fails before any signature is checked or counted.
        if (cardSign.certificate.authority != ca.certificate.holder) {
            throw CheckFailed("certificate is not issued by the download's CA certificate",
                              "its authority " + hexOf(cardSign.certificate.authority)
                              + " is not the CA certificate's key " + hexOf(ca.certificate.holder));
        }
        ++report.signaturesChecked;
        gen2::checkSignedBy(cardSign.certificate, ca.key, "the CA certificate");
        return cardSign.key;
    } catch (const CheckFailed& error) {
        fail(CARD_SIGN_CERTIFICATE, error);
    }
    return std::nullopt;
}

// An EF Link_Certificate that was never written reads as all 00 (or FF): no link certificate.
bool isBlank(ByteView record)
{
    // all_of is true on an empty range, so an empty record counts as blank too.
    const auto all = [record](std::uint8_t value) {
        return std::ranges::all_of(record, [value](std::uint8_t byte) { return byte == value; });
    };
    return all(0x00) || all(0xFF);
}

} // namespace

std::optional<EcKey> gen2CardSignKey(const Contents& contents, const RootStore& roots, Report& report)
{
    const auto cardSignRecord = contents.data(Application::G2, CARD_SIGN_CERTIFICATE);
    const auto caRecord = contents.data(Application::G2, CA_CERTIFICATE);
    const auto linkRecord = contents.data(Application::G2, LINK_CERTIFICATE);
    Gen2ChainCheck check(roots, report);
    // A missing record yields nothing here and records no failure.
    const auto cardSign = cardSignRecord ? check.certified(*cardSignRecord, CARD_SIGN_CERTIFICATE, gen2::CARD_SIGN_ROLE)
                                         : std::nullopt;
    const auto ca = caRecord ? check.certified(*caRecord, CA_CERTIFICATE, gen2::CA_ROLE) : std::nullopt;
    // A blank C109 is never decoded, so an unwritten EF adds no failure.
    const auto link = linkRecord && !isBlank(*linkRecord)
        ? check.certified(*linkRecord, LINK_CERTIFICATE, gen2::ROOT_ROLE)
        : std::nullopt;
    // anchorCa runs only when C108 decoded; its link argument may be empty.
    const bool caHolds = ca && check.anchorCa(*ca, link);
    if (link) {
        check.checkLinkUnlessUsed(*link);
    }
    // C101's signature is checked only when C108 holds, so a failed C108 leaves C101 unchecked and
    // uncounted.
    if (!caHolds || !cardSign) {
        return std::nullopt;
    }
    return check.cardSignKey(*cardSign, *ca);
}

} // namespace merlocard::verifier

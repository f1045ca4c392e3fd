/*
 * Decides what a root file's bytes are from their size and leading tag. Exactly 144 bytes are a
 * first-generation RSA key. Bytes starting with the certificate tag are decoded as a
 * second-generation root-role certificate: a self-signed one becomes a root, and any other is kept
 * undecoded as a link candidate. installLink later decodes a candidate and installs it once a root
 * in the store verifies it.
 */
#include "RootFile.h"

#include "CheckFailed.h"

namespace merlocard::verifier {
namespace {

// 144 = 8-byte identifier + 128-byte modulus + 8-byte exponent, the exponent being whatever
// follows the modulus.
constexpr std::size_t GEN1_KEY_SIZE = 144;
constexpr std::size_t KEY_ID_SIZE = 8;
constexpr std::size_t MODULUS_SIZE = 128;
constexpr std::uint8_t CERTIFICATE_TAG[]{0x7F, 0x21};

Gen1Root gen1Root(ByteView bytes, const Provenance& provenance)
{
    // RsaKey throws CheckFailed when the modulus and exponent form no usable key.
    return {{RootKind::GEN1_KEY, keyIdentifierOf(bytes), provenance},
            RsaKey(bytes.subspan(KEY_ID_SIZE, MODULUS_SIZE), bytes.subspan(KEY_ID_SIZE + MODULUS_SIZE))};
}

RootFile gen2Root(ByteView bytes, const Provenance& provenance, SelfSignature selfSignature)
{
    const gen2::CvCertificate certificate = gen2::decodeCertificate(bytes);
    gen2::checkRole(certificate, gen2::ROOT_ROLE);
    // A certificate issued by another key is not verified here; that waits until its issuer is in
    // the store.
    if (certificate.authority != certificate.holder) {
        return LinkCandidate{Bytes(bytes.begin(), bytes.end()), provenance};
    }
    EcKey key = gen2::keyOf(certificate);
    if (selfSignature == SelfSignature::CHECK) {
        gen2::checkSignedBy(certificate, key, "its own key");
    }
    return Gen2Root{{RootKind::GEN2_ROOT_CERTIFICATE, certificate.holder, provenance}, std::move(key)};
}

} // namespace

RootFile rootOfBytes(ByteView bytes, const Provenance& provenance, SelfSignature selfSignature)
{
    // Size is tested before the tag, so any 144-byte file is read as a first-generation key
    // whatever its first bytes.
    if (bytes.size() == GEN1_KEY_SIZE) {
        return gen1Root(bytes, provenance);
    }
    if (bytes.size() >= 2 && std::ranges::equal(bytes.first(2), CERTIFICATE_TAG)) {
        return gen2Root(bytes, provenance, selfSignature);
    }
    throw CheckFailed("neither a first-generation key (144 bytes) nor a second-generation certificate");
}

void installLink(RootStore& store, const LinkCandidate& link)
{
    const gen2::CvCertificate certificate = gen2::decodeCertificate(link.encoded);
    const auto issuers = store.gen2Named(certificate.authority);
    if (issuers.empty()) {
        throw CheckFailed("link certificate from root " + hexOf(certificate.authority) + ", which is not installed");
    }
    // The issuers are tried in the order added, and the first that verifies installs the link. A
    // refusal from one issuer is dropped in favour of the next, so only the summary below is
    // thrown.
    for (const Gen2Root* issuer : issuers) {
        try {
            gen2::checkSignedBy(certificate, issuer->key, "root " + hexOf(certificate.authority));
        } catch (const CheckFailed&) {
            continue;
        }
        // Built a member at a time: GCC 12 warns falsely of an uninitialised optional in the aggregate.
        RootInfo info;
        info.kind = RootKind::GEN2_LINK_CERTIFICATE;
        info.keyIdentifier = certificate.holder;
        info.provenance = link.provenance;
        // Installed under its holder's identifier, so later gen2Named lookups of that key find it
        // as a root.
        store.add(Gen2Root{std::move(info), gen2::keyOf(certificate)});
        return;
    }
    throw CheckFailed("link certificate does not verify under root " + hexOf(certificate.authority));
}

} // namespace merlocard::verifier

/*
 * Builds DF Tachograph_G2's signing key and certificate EFs from one curve's embedded material.
 * The link choice decides both whether C109 exists and which MSCA certificate C108 holds.
 */
#include "G2CardPki.h"

#include "EmbeddedG2Keys.h"

namespace simcard {
namespace {

// What a link certificate EF holds before anything was written to it: the
// smallest certificate size, all 00.
constexpr std::size_t UNWRITTEN_LINK_SIZE = 204;

std::vector<CardFile> certificateFilesOf(const keys::G2Material& material, LinkCertificate link)
{
    // When a link certificate is present, C108 carries the MSCA certificate issued under the new
    // root, so a verifier reaches it through C109.
    const bool underNewRoot = link == LinkCertificate::PRESENT;
    std::vector<CardFile> files{
        {0xC100, material.cardMaCertificate},
        {0xC101, material.cardSignCertificate},
        {0xC108, underNewRoot ? material.mscaCertificateUnderNewRoot : material.mscaCertificate},
    };
    if (link == LinkCertificate::PRESENT) {
        files.push_back({0xC109, material.linkCertificate});
    } else if (link == LinkCertificate::UNWRITTEN) {
        files.push_back({0xC109, Bytes(UNWRITTEN_LINK_SIZE, 0x00)});
    }
    return files;
}

} // namespace

G2CardPki::G2CardPki(Curve curve, LinkCertificate link)
    : cardSign(EcKey::fromPem(keys::g2Material(parametersOf(curve).name).cardSignPem, parametersOf(curve)))
    , certificates(certificateFilesOf(keys::g2Material(parametersOf(curve).name), link))
{
}

} // namespace simcard

/*
 * Turns verifier results into the one-line texts the front ends print. verifiedText starts with
 * the signature count and appends each chain end, and chainEndText names the application, the
 * root's key identifier and its provenance. The other functions each format one MissingRoot, Note
 * or SkippedFile; missingRootText also points the user at --roots DIR and the system roots
 * directory.
 */
#include "text/VerificationText.h"

#include "run/TrustedRoots.h"

namespace {

using namespace merlocard::verifier;

std::string chainEndText(const ChainEnd& end)
{
    std::string text = std::string(nameOf(end.application)) + " root " + hexOf(end.root.keyIdentifier) + " ("
        + end.root.provenance.text() + ")";
    if (end.fileLink) {
        text += " through the download's link certificate " + hexOf(*end.fileLink);
    }
    return text;
}

} // namespace

std::string verifiedText(const Report& report)
{
    std::string text = std::to_string(report.signaturesChecked) + " signatures";
    // The first chain end follows "; " and later ones follow ", ", giving "23 signatures; G1 root
    // …, G2 root …"; with no chain ends the text is the count alone.
    const char* separator = "; ";
    for (const auto& end : report.chainEnds) {
        text += separator + chainEndText(end);
        separator = ", ";
    }
    return text;
}

std::string missingRootText(const MissingRoot& missing)
{
    constexpr std::uint16_t LINK_CERTIFICATE = 0xC109;
    // Only FID 0xC109 is called a link certificate; any other FID, C108 included, is called a CA
    // certificate.
    const char* certificate = missing.fid == LINK_CERTIFICATE ? "link certificate" : "CA certificate";
    return "G2 " + fidText(missing.fid) + ": " + missing.text() + ": G2 not verified; either a new European root, "
        + "to install with --roots DIR or in " + SYSTEM_ROOTS_DIRECTORY + ", or a damaged " + certificate;
}

std::string noteText(const Note& note)
{
    return std::string(nameOf(note.application)) + ": " + note.text;
}

std::string skippedRootText(const SkippedFile& skipped)
{
    return skipped.path.string() + ": " + skipped.reason;
}

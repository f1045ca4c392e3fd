/*
 * Builds the station's start-up line from its StationStart settings. The line gives the version
 * and the output directory, then the readers quoted, the installed roots by kind, key identifier
 * and source, and the exec command. commaList joins any of these lists with ", " and returns a
 * fallback word when the result is empty: "all" for readers, "none" for roots.
 */
#include "text/stationStartText.h"

namespace {

using namespace merlocard::verifier;

std::string kindText(RootKind kind)
{
    switch (kind) {
    case RootKind::GEN1_KEY:
        return "G1 root";
    case RootKind::GEN2_ROOT_CERTIFICATE:
        return "G2 root";
    // The link case falls through to the return after the switch, which also covers any value
    // outside the three enumerators.
    case RootKind::GEN2_LINK_CERTIFICATE:
        break;
    }
    return "G2 link certificate";
}

std::string rootText(const RootInfo& root)
{
    // A root without a file is shown as "built in"; unlike Provenance::text, a root from a file
    // shows only its path, without the SHA-256.
    return kindText(root.kind) + " " + hexOf(root.keyIdentifier) + " ("
        + (root.provenance.file ? root.provenance.file->string() : "built in") + ")";
}

template <typename Item, typename Text>
std::string commaList(const std::vector<Item>& items, const Text& textOf, const std::string& none)
{
    std::string text;
    for (const auto& item : items) {
        text += (text.empty() ? "" : ", ") + textOf(item);
    }
    // An empty result gives `none`; both callers' item texts are never empty, so this happens only
    // for an empty list.
    return text.empty() ? none : text;
}

} // namespace

std::string stationStartText(const StationStart& start)
{
    const auto quoted = [](const std::string& name) { return "\"" + name + "\""; };
    return "started driver-card-download " + start.version + "; output " + start.outputDirectory + "; readers: "
        + commaList(start.readerNames, quoted, "all") + "; roots: " + commaList(start.roots, rootText, "none")
        + "; exec: " + start.exec.value_or("none");
}

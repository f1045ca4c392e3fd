/*
 * Turns report items into text: names of applications and generations, failures and missing roots.
 */
#include "verifier/Report.h"

#include "Bytes.h"

namespace merlocard::verifier {

std::string_view nameOf(Application application)
{
    return application == Application::G1 ? "G1" : "G2";
}

std::string_view nameOf(Generation generation)
{
    switch (generation) {
    case Generation::G1:
        return "G1";
    case Generation::G2_V1:
        return "G2 version 1";
    case Generation::G2_V2:
        return "G2 version 2";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

std::string Failure::text() const
{
    std::string text = std::string(nameOf(application)) + " " + fidText(fid) + ": " + reason;
    // The text is "G2 <fid>: reason", with " (detail)" appended only when there is a detail.
    return detail.empty() ? text : text + " (" + detail + ")";
}

std::string MissingRoot::text() const
{
    return "root " + hexOf(root) + " not installed";
}

} // namespace merlocard::verifier

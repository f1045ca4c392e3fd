/*
 * Decides when to warn that the station watches no reader. It remembers the sorted reader list of
 * the last call and speaks only when that list has changed and none of its readers matches the -r
 * names.
 */
#include "station/UnmatchedReaders.h"

#include <algorithm>
#include <utility>

#include "text/PrintableName.h"

namespace {

std::string quotedList(const std::vector<std::string>& names, const std::string& charset)
{
    std::string text;
    for (const auto& name : names) {
        text += (text.empty() ? "\"" : ", \"") + printableText(name, charset) + "\"";
    }
    return text;
}

} // namespace

UnmatchedReaders::UnmatchedReaders(std::vector<std::string> names)
    : names(std::move(names))
{
}

bool UnmatchedReaders::watches(const std::string& reader) const
{
    // Matching is by case-sensitive substring: the name "Reader" watches "USB Reader 00 00".
    return names.empty() || std::ranges::any_of(names, [&reader](const std::string& name) {
               return reader.find(name) != std::string::npos;
           });
}

std::optional<std::string> UnmatchedReaders::lineFor(const std::vector<std::string>& present,
                                                     const std::string& charset)
{
    std::vector<std::string> sorted = present;
    std::ranges::sort(sorted);
    // Sorting keeps a reordered listing of the same readers from repeating the line. `lastSeen` is
    // updated even when a reader is watched, so the line comes back after the watched readers go.
    if (lastSeen == sorted) {
        return std::nullopt;
    }
    lastSeen = sorted;
    if (std::ranges::any_of(present, [this](const std::string& reader) { return watches(reader); })) {
        return std::nullopt;
    }
    if (names.empty()) {
        return std::string("no reader is attached; plug one in and the station takes it up");
    }
    return "no reader matches " + quotedList(names, charset) + "; readers present: "
        + (present.empty() ? std::string("none") : quotedList(sorted, charset));
}

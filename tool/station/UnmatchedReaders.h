#pragma once

#include <optional>
#include <string>
#include <vector>

// Watches for a station without a reader to watch: -r names that match none of the readers present, or no reader
// at all. Such a station would otherwise say nothing, ever.
class UnmatchedReaders {
public:
    // `names`: the -r names; none matches every reader.
    explicit UnmatchedReaders(std::vector<std::string> names);

    // The line to write for the readers now present, when none is watched and the readers are not those of the
    // last call: "no reader matches "cyberJack"; readers present: "Omnikey 00 00", "Yubikey 00 00"", or, without
    // -r names, "no reader is attached; ...".
    std::optional<std::string> lineFor(const std::vector<std::string>& present, const std::string& charset);

    // Whether a reader of this name is watched.
    bool watches(const std::string& reader) const;

private:
    std::vector<std::string> names;
    std::optional<std::vector<std::string>> lastSeen;
};

/*
 * Builds file names for stored downloads and for earlier downloads moved aside. Times come from
 * strftime in UTC, and text is reduced to ASCII letters, digits and '-'.
 */
#include "storage/DownloadFileNames.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>

namespace {

bool isAsciiLetterOrDigit(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::string reduced(std::string text)
{
    // The surname "O'Neil Smith" becomes "ONeilSmith"; each byte of a non-ASCII letter is dropped
    // as well.
    std::erase_if(text, [](char c) { return !isAsciiLetterOrDigit(c) && c != '-'; });
    return text;
}

std::string utcText(std::chrono::system_clock::time_point time, const char* format)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm fields{};
    ::gmtime_r(&seconds, &fields);
    std::array<char, 32> text{};
    // strftime returns the count written, or 0 when the text would not fit in 32 bytes, so an
    // overlong result gives an empty string.
    return std::string(text.data(), std::strftime(text.data(), text.size(), format, &fields));
}

std::string initialOf(const std::string& firstNames)
{
    // A first name beginning with a non-ASCII byte, or an empty one, gives no initial, which
    // leaves two underscores side by side in the stem.
    return !firstNames.empty() && isAsciiLetterOrDigit(firstNames.front()) ? firstNames.substr(0, 1) : "";
}

// "_<n>" from the second choice on. Built from a number string: GCC 12 warns falsely (-Wrestrict) when a short
// literal is put in front of a string.
std::string counterSuffix(std::size_t choice)
{
    // Choices 0 and 1 both give the plain name; choice 3 gives "_3".
    if (choice < 2) {
        return {};
    }
    std::string suffix = std::to_string(choice);
    suffix.insert(suffix.begin(), '_');
    return suffix;
}

} // namespace

std::string downloadFileStem(const std::string& firstNames, const std::string& surname, const std::string& cardNumber,
                             std::chrono::system_clock::time_point time)
{
    // First names "Anna", surname "Ek", card "12 34" at 08:05 UTC give
    // "C_<YYYYMMDD>_0805_A_Ek_1234".
    return "C_" + utcText(time, "%Y%m%d_%H%M") + "_" + initialOf(firstNames) + "_" + reduced(surname) + "_"
        + reduced(cardNumber);
}

std::string numberedDownloadName(const std::string& stem, std::size_t choice, const std::string& extension)
{
    return stem + counterSuffix(choice) + extension;
}

std::string keptDownloadName(const std::string& target, std::chrono::system_clock::time_point modified,
                             std::size_t choice)
{
    const std::filesystem::path path(target);
    // Target "dir/x.ddd" modified at 12:00:00 UTC with choice 2 becomes
    // "dir/x-<YYYYMMDD>-120000_2.ddd".
    const std::string name = path.stem().string() + "-" + utcText(modified, "%Y%m%d-%H%M%S")
        + counterSuffix(choice) + path.extension().string();
    return (path.parent_path() / name).string();
}

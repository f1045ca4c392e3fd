/*
 * Composes download file names. The stem joins the UTC time, the first initial, and the surname
 * and card number with everything but ASCII letters, digits and hyphens removed. A choice number
 * above 1 distinguishes names that would collide. An older file that is kept gets its own name
 * stamped with its modification time, in the same directory.
 */
#include "DownloadFileNames.h"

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
    // Spaces, punctuation and every byte of a non-ASCII character go, e.g. "O'Neil Smith" becomes
    // "ONeilSmith" and UTF-8 "Müller" becomes "Mller".
    std::erase_if(text, [](char c) { return !isAsciiLetterOrDigit(c) && c != '-'; });
    return text;
}

std::string utcText(std::chrono::system_clock::time_point time, const char* format)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // gmtime_r gives UTC fields, so names do not depend on the machine's time zone.
    std::tm fields{};
    ::gmtime_r(&seconds, &fields);
    std::array<char, 32> text{};
    // strftime returns 0 when the text does not fit in 32 characters, which gives an empty string;
    // both formats used here are shorter.
    return std::string(text.data(), std::strftime(text.data(), text.size(), format, &fields));
}

std::string initialOf(const std::string& firstNames)
{
    // A name that is empty or starts with a non-ASCII byte gives no initial, leaving two adjacent
    // underscores in the stem.
    return !firstNames.empty() && isAsciiLetterOrDigit(firstNames.front()) ? firstNames.substr(0, 1) : "";
}

} // namespace

std::string downloadFileStem(const std::string& firstNames, const std::string& surname, const std::string& cardNumber,
                             std::chrono::system_clock::time_point time)
{
    // Gives the shape "C_YYYYMMDD_HHMM_A_Smith_123", with minutes as the finest unit of time.
    return "C_" + utcText(time, "%Y%m%d_%H%M") + "_" + initialOf(firstNames) + "_" + reduced(surname) + "_"
        + reduced(cardNumber);
}

std::string numberedDownloadName(const std::string& stem, std::size_t choice)
{
    // Choices 0 and 1 give the plain name; 2 gives "stem_2.ddd", 3 gives "stem_3.ddd".
    return stem + (choice > 1 ? "_" + std::to_string(choice) : "") + ".ddd";
}

std::string keptDownloadName(const std::string& target, std::chrono::system_clock::time_point modified,
                             std::size_t choice)
{
    const std::filesystem::path path(target);
    // Only the last extension is kept apart, e.g. "dir/x.ddd" with choice 2 becomes
    // "dir/x-YYYYMMDD-HHMMSS_2.ddd".
    const std::string name = path.stem().string() + "-" + utcText(modified, "%Y%m%d-%H%M%S")
        + (choice > 1 ? "_" + std::to_string(choice) : "") + path.extension().string();
    return (path.parent_path() / name).string();
}

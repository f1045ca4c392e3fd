#include "storage/DownloadFileNames.h"

#include "text/utcTime.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace {

bool isAsciiLetterOrDigit(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::string reduced(std::string text)
{
    std::erase_if(text, [](char c) { return !isAsciiLetterOrDigit(c) && c != '-'; });
    return text;
}

// Stands for a part of the name that has no ASCII letter or digit, so that the name keeps its form.
const std::string NO_NAME = "X";

std::string initialOf(const std::string& firstNames)
{
    const auto first = std::ranges::find_if(firstNames, isAsciiLetterOrDigit);
    return first == firstNames.end() ? NO_NAME : std::string(1, *first);
}

std::string surnameOf(const std::string& surname)
{
    const std::string kept = reduced(surname);
    return std::ranges::any_of(kept, isAsciiLetterOrDigit) ? kept : NO_NAME;
}

// "_<n>" from the second choice on. Built from a number string: GCC 12 warns falsely (-Wrestrict) when a short
// literal is put in front of a string.
std::string counterSuffix(std::size_t choice)
{
    if (choice < 2) {
        return {};
    }
    std::string suffix = std::to_string(choice);
    suffix.insert(suffix.begin(), '_');
    return suffix;
}

// The number of `count` decimal digits at `text[at]`, or nothing.
std::optional<unsigned> digitsAt(const std::string& text, std::size_t at, std::size_t count)
{
    if (text.size() < at + count) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

} // namespace

std::optional<std::chrono::sys_seconds> timeOfDownloadName(const std::string& fileName)
{
    using namespace std::chrono;
    // "C_YYYYMMDD_HHMM_"
    if (fileName.size() < 16 || !fileName.starts_with("C_") || fileName[10] != '_' || fileName[15] != '_') {
        return std::nullopt;
    }
    const auto year = digitsAt(fileName, 2, 4);
    const auto month = digitsAt(fileName, 6, 2);
    const auto day = digitsAt(fileName, 8, 2);
    const auto hour = digitsAt(fileName, 11, 2);
    const auto minute = digitsAt(fileName, 13, 2);
    if (!year || !month || !day || !hour || !minute || *hour > 23 || *minute > 59) {
        return std::nullopt;
    }
    const year_month_day date{std::chrono::year{static_cast<int>(*year)}, std::chrono::month{*month},
                              std::chrono::day{*day}};
    if (!date.ok()) {
        return std::nullopt;
    }
    return sys_days{date} + hours{*hour} + minutes{*minute};
}

std::string downloadFileStem(const std::string& firstNames, const std::string& surname, const std::string& cardNumber,
                             std::chrono::system_clock::time_point time)
{
    return "C_" + utcText(time, "%Y%m%d_%H%M") + "_" + initialOf(firstNames) + "_" + surnameOf(surname) + "_"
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
    const std::string name = path.stem().string() + "-" + utcText(modified, "%Y%m%d-%H%M%S")
        + counterSuffix(choice) + path.extension().string();
    return (path.parent_path() / name).string();
}

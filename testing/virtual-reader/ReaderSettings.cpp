/*
 * Turns control-file text into ReaderSettings. Each non-blank, non-comment line is split at its
 * first '=' into a key and a value. The key picks a setter from a static table, and that setter
 * parses the value with the small helpers below and writes one field. Every parse failure is an
 * std::invalid_argument, which parseReaderSettings rethrows with the offending line prepended.
 * Fields that no line mentions keep the defaults of ReaderSettings; a repeated key overwrites,
 * except force-answer, which appends.
 */
#include "ReaderSettings.h"

#include "Hex.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <functional>
#include <map>
#include <stdexcept>

namespace vreader {
namespace {

// Carriage returns count as blanks, so files with CRLF line ends parse like LF ones; for example "
// ab \r" gives "ab", and an all-blank text gives an empty view.
std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The match against the listed spellings is exact and case-sensitive, so "G1" or "On" is rejected
// as an unknown value.
template <typename T>
T choice(std::string_view value, const std::map<std::string_view, T>& choices)
{
    const auto found = choices.find(value);
    if (found == choices.end())
        throw std::invalid_argument("unknown value");
    return found->second;
}

// The value is a plain decimal number that must take up the whole text: "12" gives 12, while "",
// "+3", "-1", "12x" and a value too large for size_t all throw.
std::size_t count(std::string_view value)
{
    std::size_t result = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), result);
    if (error != std::errc{} || end != value.data() + value.size())
        throw std::invalid_argument("not a count");
    return result;
}

simcard::Bytes hexBytes(std::string_view text)
{
    // Empty text is turned away here, so every hex field needs non-empty text.
    if (text.empty())
        throw std::invalid_argument("not hex bytes");
    return testhex::bytesOfHex(text);
}

simcard::ForcedAnswer forcedAnswer(std::string_view value)
{
    // The first space separates the two parts, so the prefix holds no spaces and the answer is the
    // trimmed rest of the value.
    const auto space = value.find(' ');
    if (space == std::string_view::npos)
        throw std::invalid_argument("expected a command prefix and an answer");
    return {hexBytes(value.substr(0, space)), hexBytes(trimmed(value.substr(space + 1)))};
}

simcard::SpoiledSignature spoiledSignature(std::string_view value)
{
    const auto space = value.find(' ');
    if (space == std::string_view::npos)
        throw std::invalid_argument("expected g1 or g2 and a signature number");
    // The number is parsed and checked before the application name, so "g3 0" is reported as a
    // counting error.
    const auto number = count(trimmed(value.substr(space + 1)));
    if (number == 0)
        throw std::invalid_argument("signatures are counted from 1");
    return {choice<simcard::CardApplication>(value.substr(0, space), {{"g1", simcard::CardApplication::TACHOGRAPH},
                                                                  {"g2", simcard::CardApplication::TACHOGRAPH_G2}}),
            number};
}

std::uint16_t fileIdentifier(std::string_view value)
{
    const simcard::Bytes fid = hexBytes(value);
    if (fid.size() != 2)
        throw std::invalid_argument("expected a file identifier of two bytes");
    // The first byte is the high one: hex for the bytes 05 and 01 yields 0x0501.
    return static_cast<std::uint16_t>(fid[0] << 8 | fid[1]);
}

simcard::HolderName holderName(std::string_view value)
{
    const auto space = value.find(' ');
    if (space == std::string_view::npos)
        throw std::invalid_argument("expected a code page and the name in hex");
    const auto codePage = count(value.substr(0, space));
    const auto name = hexBytes(trimmed(value.substr(space + 1)));
    // Only the code page's fit in one byte is checked here, not which code pages exist; a name may
    // be shorter than 35 bytes.
    if (codePage > 0xFF || name.size() > 35)
        throw std::invalid_argument("code page above 255 or name longer than 35 bytes");
    return {static_cast<std::uint8_t>(codePage), name};
}

std::string cardNumber(std::string_view value)
{
    const auto printable = [](char c) { return c >= 0x20 && c <= 0x7E; };
    // The value arrives trimmed, so inner spaces count as characters but leading or trailing ones
    // do not; exactly 16 characters from 0x20 to 0x7E are required.
    if (value.size() != 16 || !std::ranges::all_of(value, printable))
        throw std::invalid_argument("a card number is 16 printable ASCII characters");
    return std::string(value);
}

std::uint32_t cardTime(std::size_t seconds)
{
    // Card times are 32-bit seconds, so 4294967296 and above are rejected.
    if (seconds > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("not a card time");
    return static_cast<std::uint32_t>(seconds);
}

// Midnight UTC of a YYYY-MM-DD date, as a card time.
std::uint32_t dayOf(std::string_view value)
{
    // The fixed layout demands a two-digit month and day, so "2024-3-09" fails the length check;
    // count then rejects non-digits in each part.
    if (value.size() != 10 || value[4] != '-' || value[7] != '-')
        throw std::invalid_argument("expected a date YYYY-MM-DD");
    const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(count(value.substr(0, 4)))},
                                           std::chrono::month{static_cast<unsigned>(count(value.substr(5, 2)))},
                                           std::chrono::day{static_cast<unsigned>(count(value.substr(8, 2)))}};
    // ok() rejects impossible dates such as 2023-02-29, and years before 1970 would give negative
    // seconds.
    if (!date.ok() || date.year() < std::chrono::year{1970})
        throw std::invalid_argument("not a date from 1970 on");
    // Days since the epoch are converted to seconds: 1970-01-02 gives 86400, and the result must
    // still fit a card time.
    return cardTime(static_cast<std::size_t>(std::chrono::sys_days{date}.time_since_epoch() / std::chrono::seconds{1}));
}

void setLastDownload(ReaderSettings& settings, std::string_view value)
{
    const auto space = value.find(' ');
    if (space == std::string_view::npos)
        throw std::invalid_argument("expected g1 or g2 and a card time");
    const auto time = cardTime(count(trimmed(value.substr(space + 1))));
    // The choice yields a pointer to member, so "g1" writes lastDownload and "g2" writes
    // g2LastDownload; a repeat for the same application overwrites the earlier value.
    const auto stamp = choice<std::optional<std::uint32_t> ReaderSettings::*>(
        value.substr(0, space), {{"g1", &ReaderSettings::lastDownload}, {"g2", &ReaderSettings::g2LastDownload}});
    settings.*stamp = time;
}

simcard::ActivityDays activityDays(std::string_view value)
{
    const auto space = value.find(' ');
    if (space == std::string_view::npos)
        throw std::invalid_argument("expected a first day and a number of days");
    // The number of days is only parsed here, not bounded.
    return {dayOf(value.substr(0, space)), count(trimmed(value.substr(space + 1)))};
}

using Setter = std::function<void(ReaderSettings&, std::string_view)>;

const std::map<std::string_view, Setter>& setters()
{
    // The table is built once on first use; its keys view string literals, so they stay valid for
    // the program's lifetime.
    static const std::map<std::string_view, Setter> table{
        {"card", [](ReaderSettings& s, std::string_view v) {
             s.cardInserted = choice<bool>(v, {{"inserted", true}, {"absent", false}});
         }},
        {"profile", [](ReaderSettings& s, std::string_view v) {
             s.profile = choice<simcard::Profile>(
                 v, {{"g1", simcard::Profile::G1}, {"g2v1", simcard::Profile::G2_V1}, {"g2v2", simcard::Profile::G2_V2}});
         }},
        {"curve", [](ReaderSettings& s, std::string_view v) {
             s.curve = choice<simcard::Curve>(v, {{"nist-p256", simcard::Curve::NIST_P256},
                                                  {"brainpool-p256", simcard::Curve::BRAINPOOL_P256},
                                                  {"brainpool-p384", simcard::Curve::BRAINPOOL_P384},
                                                  {"brainpool-p512", simcard::Curve::BRAINPOOL_P512}});
         }},
        {"link-certificate", [](ReaderSettings& s, std::string_view v) {
             s.link = choice<simcard::LinkCertificate>(v, {{"absent", simcard::LinkCertificate::ABSENT},
                                                           {"unwritten", simcard::LinkCertificate::UNWRITTEN},
                                                           {"present", simcard::LinkCertificate::PRESENT}});
         }},
        {"g1-root", [](ReaderSettings& s, std::string_view v) {
             s.g1Root = choice<simcard::G1RootIdentifier>(
                 v, {{"test", simcard::G1RootIdentifier::TEST}, {"european", simcard::G1RootIdentifier::EUROPEAN}});
         }},
        {"selection", [](ReaderSettings& s, std::string_view v) {
             s.selection = choice<simcard::Selection>(
                 v, {{"compliant", simcard::Selection::COMPLIANT}, {"lenient", simcard::Selection::LENIENT}});
         }},
        {"chaining", [](ReaderSettings& s, std::string_view v) {
             s.getResponseChaining = choice<bool>(v, {{"off", false}, {"on", true}});
         }},
        {"force-answer", [](ReaderSettings& s, std::string_view v) { s.forcedAnswers.push_back(forcedAnswer(v)); }},
        {"spoil-signature", [](ReaderSettings& s, std::string_view v) { s.spoiledSignature = spoiledSignature(v); }},
        {"refuse-hash", [](ReaderSettings& s, std::string_view v) { s.unhashableFile = fileIdentifier(v); }},
        {"protocol", [](ReaderSettings& s, std::string_view v) {
             s.protocol = choice<Protocol>(v, {{"T0", Protocol::T0}, {"T1", Protocol::T1}});
         }},
        {"remove-after", [](ReaderSettings& s, std::string_view v) { s.removeAfterCommands = count(v); }},
        {"remove-at", [](ReaderSettings& s, std::string_view v) { s.removeAtCommand = count(v); }},
        {"stall-at", [](ReaderSettings& s, std::string_view v) { s.stallAtCommand = count(v); }},
        {"mute-at", [](ReaderSettings& s, std::string_view v) { s.muteAtCommand = count(v); }},
        {"pinpad", [](ReaderSettings& s, std::string_view v) {
             s.pinPad = choice<PinPad>(v, {{"none", PinPad::NONE},
                                           {"direct", PinPad::DIRECT},
                                           {"start-finish", PinPad::START_FINISH},
                                           {"all", PinPad::ALL}});
         }},
        {"features", [](ReaderSettings& s, std::string_view v) {
             s.garbageFeatureList = choice<bool>(v, {{"list", false}, {"garbage", true}});
         }},
        {"apdu-log", [](ReaderSettings& s, std::string_view v) {
             // Only the leading '/' is checked; the path is neither opened nor created here.
             if (v.empty() || v.front() != '/')
                 throw std::invalid_argument("not an absolute path");
             s.apduLogPath = std::string(v);
         }},
        {"surname", [](ReaderSettings& s, std::string_view v) { s.surname = holderName(v); }},
        {"first-names", [](ReaderSettings& s, std::string_view v) { s.firstNames = holderName(v); }},
        {"card-number", [](ReaderSettings& s, std::string_view v) { s.cardNumber = cardNumber(v); }},
        {"expiry-date", [](ReaderSettings& s, std::string_view v) { s.expiryDate = dayOf(v) + 86399; }},
        {"last-download", setLastDownload},
        {"activity-days", [](ReaderSettings& s, std::string_view v) { s.activityDays = activityDays(v); }},
    };
    return table;
}

void applyLine(ReaderSettings& settings, std::string_view line)
{
    // Only the first '=' splits the line, so a value may itself contain '='.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        throw std::invalid_argument("no '='");
    // Both the key and the value are trimmed, so spaces around '=' are optional.
    const auto setter = setters().find(trimmed(line.substr(0, equals)));
    if (setter == setters().end())
        throw std::invalid_argument("unknown key");
    setter->second(settings, trimmed(line.substr(equals + 1)));
}

} // namespace

ReaderSettings parseReaderSettings(std::string_view text)
{
    ReaderSettings settings;
    // The text is consumed one line at a time; a final line without a trailing newline is still
    // read.
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Comments are detected after trimming, so indented '#' lines are skipped too, while a '#'
        // later in a line is part of the value.
        if (line.empty() || line.front() == '#')
            continue;
        try {
            applyLine(settings, line);
        } catch (const std::invalid_argument& e) {
            // The message quotes the trimmed line, e.g. control file line "chaining = maybe":
            // unknown value.
            throw std::invalid_argument("control file line \"" + std::string(line) + "\": " + e.what());
        }
    }
    // Any error throws instead of returning, so callers never receive half-applied settings.
    return settings;
}

} // namespace vreader

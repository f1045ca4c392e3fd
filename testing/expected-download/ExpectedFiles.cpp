/*
 * Builds the text a test expects from a download of a simulated driver card. The per-file
 * "Downloading" lines take their lengths from the card's own contents, and the progress-mark count
 * follows from the card's options. The "Verified:" and "Depot:" lines vary with paths, hashes,
 * dates and timings, so each is checked against a regular expression and then swapped for fixed
 * text. Only when that swap succeeds can whole outputs be compared.
 */
#include "ExpectedFiles.h"

#include <regex>

#include <cstdio>

namespace expected {
namespace {

// Formats one file line. For example, prefix "Downloading 0x", fid 0x0520, length 12 and a signed
// file give "Downloading 0x0520, length: 12, signed: 1\n".
std::string line(const std::string& prefix, const File& file, std::size_t length)
{
    return prefix + fidText(file.fid) + ", length: " + std::to_string(length) + ", signed: " +
           (file.isSigned ? "1" : "0") + "\n";
}

// Steps before the second-generation files: ICC, IC, the application identification and the 13
// entries of firstApplicationFiles, so 1 + 1 + 1 + 13 = 16.
constexpr std::size_t FIRST_GENERATION_STEPS = 16;

// verifiedLine and withVerifiedLineChecked both return these two strings, so an expectation and a
// normalised output meet only through these same constants.
const std::string VERIFIED_UNDER_G1 = "Verified: <under the G1 test root>\n";
const std::string VERIFIED_UNDER_G1_AND_G2 = "Verified: <under the G1 and G2 test roots>\n";

} // namespace

std::string fidText(std::uint16_t fid)
{
    // Four hex digits and the terminator; "%04x" of a 16-bit value never needs more, and 0x501
    // becomes "0501".
    char text[5];
    std::snprintf(text, sizeof text, "%04x", fid);
    return text;
}

std::vector<File> masterFiles()
{
    return {{0x0002, false}, {0x0005, false}};
}

std::vector<File> firstApplicationFiles()
{
    return {
        {0x0501, true},  {0xC100, false}, {0xC108, false}, {0x0520, true}, {0x0521, true},
        {0x0502, true},  {0x0503, true},  {0x0504, true},  {0x0505, true}, {0x0506, true},
        {0x0507, true},  {0x0508, true},  {0x0522, true},
    };
}

std::vector<File> secondApplicationFiles(const simcard::Options& card)
{
    // A first-generation card has no second application, so it adds no file lines and no progress
    // marks.
    if (card.profile == simcard::Profile::G1)
        return {};
    const bool version2 = card.profile == simcard::Profile::G2_V2;
    // The list is compared in order, so each push_back below keeps download order; 0xC108 appears
    // here as well as in the first application.
    std::vector<File> files{{0xC101, false}, {0xC108, false}};
    if (card.link == simcard::LinkCertificate::PRESENT)
        files.push_back({0xC109, false});
    files.push_back({0x0501, true});
    if (version2)
        files.push_back({0x0525, true});
    // The twelve signed files common to both second-generation versions.
    for (const std::uint16_t fid :
         {0x0520, 0x0521, 0x0502, 0x0503, 0x0504, 0x0505, 0x0506, 0x0507, 0x0508, 0x0522, 0x0523, 0x0524})
        files.push_back({fid, true});
    // Totals: a version 2 card gives 2 + 1 + 1 + 12 + 5 = 21 files, or 22 with a link certificate;
    // a version 1 card gives 15, or 16.
    if (version2) {
        for (const std::uint16_t fid : {0x0526, 0x0527, 0x0528, 0x0529, 0x0530})
            files.push_back({fid, true});
    }
    return files;
}

std::string firstApplicationLines(const simcard::SimulatedDriverCard& card)
{
    std::string lines;
    // Lengths come from the card's first-generation contents, so the expectation follows whatever
    // the simulated card holds.
    for (const auto& file : firstApplicationFiles())
        lines += line("Downloading 0x", file, card.fileContent(file.fid).size());
    return lines;
}

std::string secondApplicationLines(const simcard::SimulatedDriverCard& card, const std::vector<File>& files)
{
    std::string lines;
    // Sizes come from g2FileContent; the caller picks the list, which keeps the order it is given.
    for (const auto& file : files)
        lines += line("Downloading G2 0x", file, card.g2FileContent(file.fid).size());
    return lines;
}

std::size_t progressMarks(const simcard::Options& card)
{
    // For example, a G1 card gives 16 + 0 = 16, and a version 2 card with a link certificate gives
    // 16 + 22 = 38.
    return FIRST_GENERATION_STEPS + secondApplicationFiles(card).size();
}

std::string verifiedLine(const simcard::Options& card)
{
    return card.profile == simcard::Profile::G1 ? VERIFIED_UNDER_G1 : VERIFIED_UNDER_G1_AND_G2;
}

std::string withVerifiedLineChecked(const std::string& err)
{
    // Capture group 1 is the optional second-generation root clause; whether it matched picks the
    // placeholder below.
    static const std::regex FORM(
        "Verified: [1-9][0-9]* signatures; G1 root fd54535401ffff01 \\([^\n]*/g1-test-root\\.bin \\(SHA-256 "
        "[0-9a-f]{64}\\)\\)(, G2 root [0-9a-f]{16} \\([^\n]*/g2-[a-z0-9-]+-root\\.bin \\(SHA-256 [0-9a-f]{64}\\)\\)"
        "( through the download's link certificate [0-9a-f]{16})?)?\n");
    const auto start = err.find("Verified: ");
    // Only the first "Verified: " counts, and only if it starts a line; if that first one sits
    // mid-line, the text is returned unchanged even when a later line would match.
    if (start == std::string::npos || (start > 0 && err[start - 1] != '\n')) {
        return err;
    }
    const auto end = err.find('\n', start);
    std::smatch form;
    const std::string line = err.substr(start, end + 1 - start);
    // A line with no closing newline is refused here, as the pattern also demands the final "\n".
    if (end == std::string::npos || !std::regex_match(line, form, FORM)) {
        return err;
    }
    // A matched group 1 means the line named a second-generation root.
    const auto& placeholder = form[1].matched ? VERIFIED_UNDER_G1_AND_G2 : VERIFIED_UNDER_G1;
    // Replaces just that line, newline included, and keeps the text before and after it.
    return err.substr(0, start) + placeholder + err.substr(end + 1);
}

std::string depotLine()
{
    return "(Depot: line of the expected form)\n";
}

std::string withDepotLineChecked(const std::string& err)
{
    // The expiry clause accepts a future date with an optional day count, "expires today",
    // "expired today", or a past date with days ago; the line ends with seconds given to one
    // decimal.
    static const std::regex FORM("Depot: [^\n]+, card [^;\n]+; card expire(s [0-9-]{10}(, in [0-9]+ days?)?|s today"
                                 "|d today|d [0-9-]{10}, [0-9]+ days? ago); (previous download [0-9-]{10}|never downloaded "
                                 "before); (next due [0-9-]{10}|still due); (covers [0-9-]{10} to [0-9-]{10}|period "
                                 "unknown); (verified under [^;\n]+|not verified); [0-9]+\\.[0-9] s\n");
    const auto start = err.find("Depot: ");
    if (start == std::string::npos || (start > 0 && err[start - 1] != '\n')) {
        return err;
    }
    const auto end = err.find('\n', start);
    // Unlike the "Verified:" check, no group is read, so no match results are kept.
    if (end == std::string::npos || !std::regex_match(err.substr(start, end + 1 - start), FORM)) {
        return err;
    }
    return err.substr(0, start) + depotLine() + err.substr(end + 1);
}

} // namespace expected

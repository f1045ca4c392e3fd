#include "cli/verifyFiles.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <system_error>

#include "DriverID.h"
#include "text/exitStatus.h"
#include "text/PrintableName.h"
#include "text/VerificationText.h"
#include "verifier/verifyDownload.h"

namespace {

using namespace merlocard::verifier;


std::optional<std::vector<std::uint8_t>> contentOf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.eof() && !file) {
        return std::nullopt;
    }
    return bytes;
}

std::string dateText(std::chrono::sys_seconds instant)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[sizeof "YYYY-MM-DD" + 8];
    std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return text;
}

std::string identityText(const Report& report)
{
    if (!report.identity) {
        return "no identification; " + std::string(nameOf(report.generation));
    }
    const merlocard::DriverID driver(report.identity->identification);
    const std::string charset = terminalCharset();
    return "card " + driver.getCardNum() + ", "
        + printableName(driver.getSurnames(), driver.getSurnamesCodePage(), charset) + ", "
        + printableName(driver.getPrenames(), driver.getPrenamesCodePage(), charset) + ", expires "
        + dateText(report.identity->expiry) + ", " + std::string(nameOf(report.generation));
}

// Reported, not judged: when each certificate of the download is valid.
std::string validityText(const Report& report)
{
    std::string text;
    const char* separator = "; certificates: ";
    for (const auto& validity : report.validities) {
        text += separator + std::string(nameOf(validity.application)) + " " + fidText(validity.fid) + " valid ";
        if (validity.effective) {
            text += dateText(*validity.effective) + " to " + (validity.expiry ? dateText(*validity.expiry) : "no end");
        } else {
            // First-generation certificates carry only an end.
            text += validity.expiry ? "until " + dateText(*validity.expiry) : "without end";
        }
        separator = ", ";
    }
    return text;
}

// Where the verdict rests on the files' tags alone.
std::string notesText(const Report& report)
{
    std::string text;
    for (const auto& note : report.notes) {
        text += "; note: " + noteText(note);
    }
    return text;
}

std::string warningsText(const Report& report)
{
    std::string text;
    for (std::size_t i = 0; i < report.missingRoots.size(); ++i) {
        text += (i ? ", " : "") + missingRootText(report.missingRoots[i]);
    }
    return text;
}

std::string outcomeText(const Report& report)
{
    if (report.failed()) {
        std::string text = "failed: ";
        for (std::size_t i = 0; i < report.failures.size(); ++i) {
            text += (i ? ", " : "") + report.failures[i].text();
        }
        return report.missingRoots.empty() ? text : text + "; warning: " + warningsText(report);
    }
    if (!report.verified()) {
        return "not verified: " + warningsText(report);
    }
    return "verified: " + verifiedText(report);
}

int verifyFile(const std::string& path, const Roots& roots)
{
    const auto content = contentOf(path);
    if (!content) {
        std::cerr << path << ": cannot read: " << std::generic_category().message(errno) << std::endl;
        return EXIT_FAILURE_STATUS;
    }
    try {
        const Report report = verifyDownload(*content, roots);
        std::cout << path << ": " << outcomeText(report) << "; " << identityText(report) << validityText(report)
                  << notesText(report) << std::endl;
        return report.verified() ? EXIT_COMPLETE : EXIT_NOT_VERIFIED;
    } catch (const UnreadableDownload& unreadable) {
        std::cerr << path << ": " << unreadable.what() << std::endl;
        return EXIT_FAILURE_STATUS;
    }
}

} // namespace

int verifyFiles(const std::vector<std::string>& files, const RootSources& sources)
{
    const TrustedRoots trusted = loadRoots(sources);
    for (const auto& skipped : trusted.skipped) {
        std::cerr << "Roots: skipped " << skippedRootText(skipped) << std::endl;
    }
    int status = EXIT_COMPLETE;
    for (const auto& file : files) {
        const int fileStatus = verifyFile(file, trusted.roots);
        // A file that does not verify outweighs one that cannot be read.
        if (fileStatus == EXIT_NOT_VERIFIED || (fileStatus == EXIT_FAILURE_STATUS && status == EXIT_COMPLETE)) {
            status = fileStatus;
        }
    }
    return status;
}

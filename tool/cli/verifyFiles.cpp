#include "cli/verifyFiles.h"

#include <ctime>
#include <iostream>

#include "DriverID.h"
#include "cli/downloadFileContent.h"
#include "text/exitStatus.h"
#include "text/PrintableName.h"
#include "text/VerificationText.h"
#include "verifier/verifyDownload.h"

namespace {

using namespace merlocard::verifier;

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
    return "card " + printableCardNumber(driver.getCardNum(), charset) + ", "
        + printableName(driver.getSurnames(), driver.getSurnamesCodePage(), charset) + ", "
        + printableName(driver.getPrenames(), driver.getPrenamesCodePage(), charset) + ", expires "
        + dateText(report.identity->expiry) + ", " + std::string(nameOf(report.generation));
}

// Reported, not judged: when each certificate of the download is valid.
std::string validityText(const Report& report)
{
    std::string text;
    const char* separator = "; certificates valid: ";
    for (const auto& validity : report.validities) {
        text += separator + std::string(nameOf(validity.application)) + " " + fidText(validity.fid) + " ";
        text += validity.effective ? dateText(*validity.effective) : "";
        text += validity.expiry ? " to " + dateText(*validity.expiry) : " to no end";
        separator = ", ";
    }
    return text;
}

std::string outcomeText(const Report& report)
{
    if (!report.verified()) {
        std::string text = "failed: ";
        for (std::size_t i = 0; i < report.failures.size(); ++i) {
            text += (i ? ", " : "") + report.failures[i].text();
        }
        return text;
    }
    if (!report.missingRoots.empty()) {
        std::string text = "verified with a warning: ";
        for (std::size_t i = 0; i < report.missingRoots.size(); ++i) {
            text += (i ? ", " : "") + missingRootText(report.missingRoots[i]);
        }
        return text;
    }
    return "verified: " + verifiedText(report);
}

int verifyContent(const std::string& path, const std::vector<std::uint8_t>& content, const Roots& roots)
{
    const Report report = verifyDownload(content, roots);
    std::cout << path << ": " << outcomeText(report) << "; " << identityText(report) << validityText(report)
              << std::endl;
    return report.verified() ? EXIT_COMPLETE : EXIT_NOT_VERIFIED;
}

// Whatever goes wrong with one file is said on one line naming it, and the next file is checked all the same.
int verifyFile(const std::string& path, const Roots& roots)
{
    try {
        return verifyContent(path, downloadFileContent(path), roots);
    } catch (const UnreadableFile& unreadable) {
        std::cerr << path << ": " << unreadable.what() << std::endl;
    } catch (const UnreadableDownload& unreadable) {
        std::cerr << path << ": " << unreadable.what() << std::endl;
    } catch (const std::exception& failure) {
        std::cerr << path << ": cannot be checked: " << failure.what() << std::endl;
    }
    return EXIT_FAILURE_STATUS;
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

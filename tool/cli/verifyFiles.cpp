#include "cli/verifyFiles.h"

#include <iostream>

#include "DriverID.h"
#include "cli/downloadFileContent.h"
#include "downloadFacts.h"
#include "text/DepotText.h"
#include "text/exitStatus.h"
#include "text/PrintableName.h"
#include "text/holderText.h"
#include "text/listText.h"
#include "text/utcTime.h"
#include "text/VerificationText.h"
#include "verifier/verifyDownload.h"

namespace {

using namespace merlocard::verifier;

std::string identityText(const Report& report)
{
    if (!report.identity) {
        return "no identification; " + std::string(nameOf(report.generation));
    }
    const merlocard::DriverID driver(report.identity->identification);
    const std::string charset = terminalCharset();
    return "card " + printableCardNumber(driver.getCardNum(), charset) + ", " + holderText(driver, charset)
        + ", expires " + utcDate(report.identity->expiry) + ", " + std::string(nameOf(report.generation));
}

// Reported, not judged: when each certificate of the download is valid.
std::string validityText(const Report& report)
{
    std::string text;
    const char* separator = "; certificates: ";
    for (const auto& validity : report.validities) {
        text += separator + std::string(nameOf(validity.application)) + " " + fidText(validity.fid) + " valid ";
        if (validity.effective) {
            text += utcDate(*validity.effective) + " to " + (validity.expiry ? utcDate(*validity.expiry) : "no end");
        } else {
            // First-generation certificates carry only an end.
            text += validity.expiry ? "until " + utcDate(*validity.expiry) : "without end";
        }
        separator = ", ";
    }
    return text;
}

// What a depot must know that the file holds: its card's expiry, the days it covers and the roots that vouch for
// it. The previous download is on the card only.
std::string depotText(const std::vector<std::uint8_t>& content, const Report& report)
{
    std::string text;
    try {
        const auto facts = merlocard::downloadFacts(content);
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        text = "; " + expiryText(facts.driver.getExpiryDate(), now) + "; " + periodText(facts.period);
    } catch (const merlocard::NotACardDownload&) {
        // The identity part says that the file has no identification.
    }
    return text + "; " + rootsText(report);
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
    std::vector<std::string> warnings;
    for (const auto& missing : report.missingRoots) {
        warnings.push_back(missingRootText(missing));
    }
    return listText(warnings);
}

std::string outcomeText(const Report& report)
{
    if (report.failed()) {
        std::vector<std::string> failures;
        for (const auto& failure : report.failures) {
            failures.push_back(failure.text());
        }
        const std::string text = "failed: " + listText(failures);
        return report.missingRoots.empty() ? text : text + "; warning: " + warningsText(report);
    }
    if (!report.verified()) {
        return "not verified: " + warningsText(report);
    }
    return "verified: " + verifiedText(report);
}

int verifyContent(const std::string& path, const std::vector<std::uint8_t>& content, const Roots& roots)
{
    const Report report = verifyDownload(content, roots);
    std::cout << path << ": " << outcomeText(report) << "; " << identityText(report) << validityText(report)
              << depotText(content, report) << notesText(report) << std::endl;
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

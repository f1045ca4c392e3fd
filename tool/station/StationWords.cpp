/*
 * Builds the station's plain-language lines. A failure is classified into what happened and what
 * to do, joined with how far the card was stamped, and the exception's own text is added in
 * parentheses. wordsFor tests the exception's dynamic type in a fixed order and routes
 * generic-category system errors to storeFailureWords, which chooses by errno. The remaining
 * functions put fixed sentences around their arguments.
 */
#include "station/StationWords.h"

#include <cerrno>
#include <system_error>

#include "Error.h"
#include "text/listText.h"

namespace {

// The two halves of each failure line: what went wrong, then what the person at the door should
// do.
struct Words {
    std::string happened;
    std::string toDo;
};

// Shared ending of most instructions, so that every piece of retry advice reads the same.
const std::string AGAIN_UNTIL_REPORTED = "put the card in again and leave it in until its download is reported";

Words storeFailureWords(const std::system_error& failure, const std::string& directory)
{
    // Groups errno values by what the administrator must do. EDQUOT, a quota exceeded, reads as a
    // full disk, while ENOENT, a missing directory, reads as one that cannot be written.
    switch (failure.code().value()) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return {"the download could not be stored: the disk is full",
                "call the administrator to free space for " + directory + ", then " + AGAIN_UNTIL_REPORTED};
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOTDIR:
        return {"the download could not be stored: the directory " + directory + " cannot be written",
                "call the administrator to make it writable, then " + AGAIN_UNTIL_REPORTED};
    default:
        // Any other errno still names the directory but gives no cause.
        return {"the download could not be stored in " + directory,
                "call the administrator, then " + AGAIN_UNTIL_REPORTED};
    }
}

Words wordsFor(const std::exception& failure, const std::string& directory)
{
    // These types are tested before the ScardError branch below, so whichever matches here decides
    // the words.
    if (dynamic_cast<const zizu_rav::ScardNoCardError*>(&failure)
        || dynamic_cast<const zizu_rav::ScardCardRemovedError*>(&failure)) {
        return {"the card was taken out before its download was complete", AGAIN_UNTIL_REPORTED};
    }
    if (dynamic_cast<const zizu_rav::ScardCardCommunicationFailedError*>(&failure)
        || dynamic_cast<const zizu_rav::ScardTransactionFailedError*>(&failure)) {
        return {"the card stopped answering",
                "take the card out and put it in again; if this happens again, try another reader, then report the "
                "card as faulty"};
    }
    if (dynamic_cast<const zizu_rav::ScardServiceNotRunningError*>(&failure)
        || dynamic_cast<const zizu_rav::ScardServiceCommunicationError*>(&failure)) {
        return {"the smart-card service (pcscd) went away", "put the card in again once the service is back"};
    }
    if (dynamic_cast<const zizu_rav::ScardUnknownReaderError*>(&failure)
        || dynamic_cast<const zizu_rav::ScardNoReadersError*>(&failure)) {
        return {"the reader went away", "plug the reader in again, then " + AGAIN_UNTIL_REPORTED};
    }
    // Only a system_error of the generic category carries an errno that storeFailureWords can
    // read; a system_error of any other category goes on to the branches below.
    if (const auto* stored = dynamic_cast<const std::system_error*>(&failure);
        stored && stored->code().category() == std::generic_category()) {
        return storeFailureWords(*stored, directory);
    }
    // Any ScardError not matched above gets the generic reader advice.
    if (dynamic_cast<const zizu_rav::ScardError*>(&failure)) {
        return {"the reader failed", "put the card in again; if this happens again, call the administrator"};
    }
    // The card layer's own checks: a status other than success, or an answer no driver card gives.
    return {"the card refused a command",
            "put the card in again; if this happens again, the card is faulty: report it, the driver needs a new "
            "card"};
}

std::string stampedText(Stamped stamped)
{
    // FULLY breaks to the return after the switch, which also answers any value outside the
    // enumeration.
    switch (stamped) {
    case Stamped::NOT:
        return "the card is not stamped";
    case Stamped::PARTLY:
        return "the card is stamped in one application only";
    case Stamped::FULLY:
        break;
    }
    return "the card is stamped";
}

std::string holderPart(const std::string& holder)
{
    // An empty holder, meaning no identification has been read, leaves the line without a name and
    // without its colon.
    return holder.empty() ? "" : holder + ": ";
}

} // namespace

std::string cardFailedText(const std::exception& failure, const std::string& holder, Stamped stamped,
                           const std::string& outputDirectory)
{
    const Words words = wordsFor(failure, outputDirectory);
    // A ScardCardRemovedError before any stamp and before identification gives "card failed: the
    // card was taken out before its download was complete; the card is not stamped; put the card
    // in again ...", then what() in parentheses.
    return "card failed: " + holderPart(holder) + words.happened + "; " + stampedText(stamped) + "; " + words.toDo
        + " (" + failure.what() + ")";
}

std::string unverifiedText(const std::string& holder, const std::string& fileName,
                           const std::vector<merlocard::verifier::Failure>& failures)
{
    std::vector<std::string> why;
    for (const auto& failure : failures) {
        why.push_back(failure.text());
    }
    // Passes Stamped::NOT whatever happened in the run, so this line always reports the card as
    // not stamped.
    return "card failed: " + holderPart(holder) + "the download " + fileName + " does not verify: " + listText(why)
        + "; "
        + stampedText(Stamped::NOT)
        + "; the driver must come back: put the card in again; if it fails again, report the card as faulty";
}

std::string missingRootAdvice()
{
    return "the card is stamped and the driver may go; the administrator acts on the warning";
}

std::string abandonedText(const std::string& why, Stamped stamped)
{
    return "download abandoned: " + why + "; " + stampedText(stamped)
        + "; put the card in again once the station watches this reader again";
}

std::string watchFailedText(const std::string& failure)
{
    return "watch failed, starting it again: cards in this reader wait; if this repeats, unplug the reader and plug "
           "it in again ("
        + failure + ")";
}

std::string leftAloneText(std::uint8_t cardType)
{
    // std::to_string promotes the uint8_t to int, so the card type appears as a decimal number and
    // not as a character.
    return "card left alone: not a driver card (a workshop, control or company card; card type "
        + std::to_string(cardType) + "); nothing was written to it; take it out";
}

std::string serviceLostText(const std::exception& failure)
{
    return "lost: the smart-card service (pcscd) stopped answering; downloads in progress are abandoned and their "
           "cards not stamped; the station looks for it every second; if \"back\" does not follow, run: systemctl "
           "start pcscd.socket ("
        + std::string(failure.what()) + ")";
}

std::string serviceOfAnotherVersionText(const std::exception& failure)
{
    return "speaks another version, exiting: pcscd was upgraded under the station, which must start anew; the "
           "service manager starts it again, or start it by hand ("
        + std::string(failure.what()) + ")";
}

std::string serviceBackText()
{
    return "back: the smart-card service answers again; cards still in the readers are downloaded again";
}

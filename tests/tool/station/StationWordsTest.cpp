// The station's failure lines as the person at the door reads them: what happened, whether the card is stamped,
// what to do; PC/SC codes and source locations only in the parentheses at the end.
#include <cerrno>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Error.h"
#include "station/StationWords.h"

namespace {

using testing::Not;
using testing::HasSubstr;

// The holder text as the caller passes it; each expected line puts it straight after "card failed:
// " and ends it with ": ", and the case with an empty holder shows that the line then starts
// directly with what happened.
const std::string HOLDER = "ALPHA, ERIKA MARIA, card D000001234567801";
// The detail carries a hex code and a .cpp location, which the test allows only inside the closing
// parentheses.
const std::string PCSC_DETAIL = "SCardTransmit returned 0x80100069 in src/SmartCard.cpp:131:transmitBytes";

// One row of the table: a factory that builds the failure afresh for each run, the holder and
// stamping state passed to cardFailedText, and the whole line expected back; name becomes the
// test's name.
struct FailureCase {
    std::string name;
    std::function<std::exception_ptr()> failure;
    std::string holder;
    Stamped stamped;
    std::string line;
};

// Lets gtest print a failing case by its name instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

// Returns a factory for an Exception built from the arguments; they are captured by copy, so the
// factory can still be called after this call has returned.
template <typename Exception, typename... Arguments>
std::function<std::exception_ptr()> thrown(Arguments... arguments)
{
    return [=] { return std::make_exception_ptr(Exception(arguments...)); };
}

class CardFailedLine : public testing::TestWithParam<FailureCase> {};

TEST_P(CardFailedLine, SaysWhatHappenedWhetherStampedAndWhatToDo)
{
    try {
        // Rethrowing and catching by base class hands cardFailedText the exception through a
        // std::exception reference, with its dynamic type intact for the choice of wording.
        std::rethrow_exception(GetParam().failure());
    } catch (const std::exception& failure) {
        const std::string line = cardFailedText(failure, GetParam().holder, GetParam().stamped, "/srv/downloads");
        EXPECT_EQ(line, GetParam().line);
        // Cuts the line at its last " (", leaving only the words a person at the door reads; for
        // DiskFull that drops the whole "(addFile(): Cannot write ... No space left on device)".
        // Without any " (", rfind gives npos and substr keeps the whole line.
        const std::string words = line.substr(0, line.rfind(" ("));
        // Neither the namespace name, nor a hex code, nor a source file name may show up in those
        // words.
        EXPECT_THAT(words, Not(HasSubstr("zizu_rav")));
        EXPECT_THAT(words, Not(HasSubstr("0x")));
        EXPECT_THAT(words, Not(HasSubstr(".cpp")));
    }
}

// The exception type picks the wording: removed card and no card both read as taken out, a plain
// zizu_rav::Error as a refused command, a failed transaction as stopped answering, and
// std::system_error by its errno. The stamping state picks the middle clause, and the last
// argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    CardFailures, CardFailedLine,
    testing::Values(
        FailureCase{"PulledOut", thrown<zizu_rav::ScardCardRemovedError>(PCSC_DETAIL), HOLDER, Stamped::NOT,
                    "card failed: " + HOLDER + ": the card was taken out before its download was complete; the card "
                    "is not stamped; put the card in again and leave it in until its download is reported ("
                    + PCSC_DETAIL + ")"},
        FailureCase{"PulledOutBeforeItsHolderWasRead", thrown<zizu_rav::ScardNoCardError>(std::string("no card")), "",
                    Stamped::NOT,
                    "card failed: the card was taken out before its download was complete; the card is not stamped; "
                    "put the card in again and leave it in until its download is reported (no card)"},
        FailureCase{"PulledOutWhileBeingStamped", thrown<zizu_rav::ScardCardRemovedError>(std::string("removed")),
                    HOLDER, Stamped::PARTLY,
                    "card failed: " + HOLDER + ": the card was taken out before its download was complete; the card "
                    "is stamped in one application only; put the card in again and leave it in until its download "
                    "is reported (removed)"},
        FailureCase{"RefusedACommand",
                    thrown<zizu_rav::Error>(std::string("readBinary(): Smartcard returned error (SW1: 0x6a, SW2: 0x82)")),
                    HOLDER, Stamped::NOT,
                    "card failed: " + HOLDER + ": the card refused a command; the card is not stamped; put the card in "
                    "again; if this happens again, the card is faulty: report it, the driver needs a new card "
                    "(readBinary(): Smartcard returned error (SW1: 0x6a, SW2: 0x82))"},
        FailureCase{"StoppedAnswering",
                    thrown<zizu_rav::ScardTransactionFailedError>(std::string("SCardTransmit returned 0x80100016")),
                    HOLDER, Stamped::NOT,
                    "card failed: " + HOLDER + ": the card stopped answering; the card is not stamped; take the card "
                    "out and put it in again; if this happens again, try another reader, then report the card as "
                    "faulty (SCardTransmit returned 0x80100016)"},
        FailureCase{"DiskFull",
                    [] {
                        // std::system_error appends ": " and the errno's text to the given
                        // message, which is why the expected parentheses end with "No space left
                        // on device"; ENOSPC gets the disk-full words.
                        return std::make_exception_ptr(std::system_error(
                            ENOSPC, std::generic_category(), "addFile(): Cannot write /srv/downloads/C_x.ddd"));
                    },
                    HOLDER, Stamped::NOT,
                    "card failed: " + HOLDER + ": the download could not be stored: the disk is full; the card is not "
                    "stamped; call the administrator to free space for /srv/downloads, then put the card in again and "
                    "leave it in until its download is reported (addFile(): Cannot write /srv/downloads/C_x.ddd: No "
                    "space left on device)"},
        FailureCase{"DirectoryNotWritable",
                    [] {
                        // EROFS gets the not-writable words, which name the directory passed to
                        // cardFailedText.
                        return std::make_exception_ptr(std::system_error(
                            EROFS, std::generic_category(), "addFile(): Cannot write /srv/downloads/C_x.ddd"));
                    },
                    HOLDER, Stamped::NOT,
                    "card failed: " + HOLDER + ": the download could not be stored: the directory /srv/downloads "
                    "cannot be written; the card is not stamped; call the administrator to make it writable, then put "
                    "the card in again and leave it in until its download is reported (addFile(): Cannot write "
                    "/srv/downloads/C_x.ddd: Read-only file system)"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Each verifier failure is written as its application, its code and its text, e.g. "G2 0x0520:
// signature does not verify", after the download's whole file name.
TEST(UnverifiedLine, NamesTheFileAndWhyAndSaysTheDriverMustComeBack)
{
    const std::vector<merlocard::verifier::Failure> failures{
        {merlocard::verifier::Application::G2, 0x0520, "signature does not verify", ""}};

    EXPECT_EQ(unverifiedText(HOLDER, "C_20261213_1037_E_ALPHA_D000001234567801.ddd.unverified", failures),
              "card failed: " + HOLDER + ": the download C_20261213_1037_E_ALPHA_D000001234567801.ddd.unverified "
              "does not verify: G2 0x0520: signature does not verify; the card is not stamped; the driver must come "
              "back: put the card in again; if it fails again, report the card as faulty");
}

TEST(LeftAloneLine, SaysWhatKindOfCardItMayBe)
{
    // The card type number appears in the parentheses exactly as it is given.
    EXPECT_EQ(leftAloneText(2), "card left alone: not a driver card (a workshop, control or company card; card type "
                                "2); nothing was written to it; take it out");
}

TEST(AbandonedLine, SaysWhyWhetherStampedAndWhenToPutTheCardInAgain)
{
    // The reason is taken over word for word after "download abandoned: ", followed by the
    // stamping clause.
    EXPECT_EQ(abandonedText("the reader was removed", Stamped::NOT),
              "download abandoned: the reader was removed; the card is not stamped; put the card in again once the "
              "station watches this reader again");
}

TEST(WatchFailedLine, SaysWhatToDoWhenItRepeats)
{
    // Only the PC/SC detail goes into the parentheses; the words before them say what to do.
    EXPECT_EQ(watchFailedText("SCardEstablishContext returned 0x80100006"),
              "watch failed, starting it again: cards in this reader wait; if this repeats, unplug the reader and "
              "plug it in again (SCardEstablishContext returned 0x80100006)");
}

TEST(ServiceLines, SayWhatIsAbandonedAndHowToStartTheService)
{
    // The lost and other-version lines take the exception's text as the detail in their
    // parentheses; serviceBackText takes nothing, so its line has none.
    EXPECT_EQ(serviceLostText(zizu_rav::ScardServiceCommunicationError("SCardGetStatusChange returned 0x80100013")),
              "lost: the smart-card service (pcscd) stopped answering; downloads in progress are abandoned and their "
              "cards not stamped; the station looks for it every second; if \"back\" does not follow, run: "
              "systemctl start pcscd.socket (SCardGetStatusChange returned 0x80100013)");
    EXPECT_EQ(serviceOfAnotherVersionText(zizu_rav::ScardServiceStoppedError("SCardEstablishContext returned "
                                                                             "0x8010001e")),
              "speaks another version, exiting: pcscd was upgraded under the station, which must start anew; the "
              "service manager starts it again, or start it by hand (SCardEstablishContext returned 0x8010001e)");
    EXPECT_EQ(serviceBackText(), "back: the smart-card service answers again; cards still in the readers are "
                                 "downloaded again");
}

} // namespace

/*
 * Simulates a card reader whose behaviour follows a control file. Every presence poll, power-up,
 * transmit and control call first rereads the file, and a changed, valid text replaces the
 * settings; the simulated driver card is rebuilt only when a card-side field differs. A count of
 * answered commands since insertion drives removal, stalling and muting. The flags pulledOut,
 * changedSincePull and absenceReported together decide when a pulled card returns. Control codes
 * serve the feature list and emulate a PIN pad by passing the block's command through transmit.
 */
#include "VirtualReader.h"

#include "Atr.h"
#include "FeatureList.h"
#include "PinVerifyBlock.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace vreader {
namespace {

std::optional<std::string> readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Works on copies, not on the reader: a pcscd that exits while a command is
// held destroys the reader under the waiting thread.
void waitUntilTextChanges(const std::string path, const std::string text)
{
    constexpr std::chrono::milliseconds POLL_INTERVAL{5};
    // An unreadable file counts as unchanged, so a file that is briefly missing during a rewrite
    // does not end the wait.
    while (readWholeFile(path).value_or(text) == text)
        std::this_thread::sleep_for(POLL_INTERVAL);
}

constexpr std::uint8_t INS_VERIFY = 0x20;
const simcard::Bytes INSTRUCTION_NOT_SUPPORTED{0x6D, 0x00};
const simcard::Bytes PIN_VERIFIED{0x90, 0x00};

bool isVerify(const simcard::Bytes& command)
{
    return command.size() >= 2 && command[1] == INS_VERIFY;
}

bool sameForcedAnswers(const ReaderSettings& a, const ReaderSettings& b)
{
    // Order counts as well as content, since the first matching prefix wins.
    return std::equal(a.forcedAnswers.begin(), a.forcedAnswers.end(), b.forcedAnswers.begin(), b.forcedAnswers.end(),
                      [](const auto& x, const auto& y) {
                          return x.commandPrefix == y.commandPrefix && x.answer == y.answer;
                      });
}

bool sameCardProfile(const ReaderSettings& a, const ReaderSettings& b)
{
    // Every field handed to newCard is compared and the reader-side fields are not, so editing
    // only those keeps the same card object; a field added to newCard belongs here too.
    return a.profile == b.profile && a.curve == b.curve && a.link == b.link && a.g1Root == b.g1Root
        && a.selection == b.selection && a.getResponseChaining == b.getResponseChaining && sameForcedAnswers(a, b)
        && a.spoiledSignature == b.spoiledSignature && a.unhashableFile == b.unhashableFile
        && a.surname == b.surname && a.firstNames == b.firstNames && a.cardNumber == b.cardNumber
        && a.expiryDate == b.expiryDate && a.lastDownload == b.lastDownload && a.g2LastDownload == b.g2LastDownload
        && a.activityDays == b.activityDays;
}

std::unique_ptr<simcard::SimulatedDriverCard> newCard(const ReaderSettings& settings)
{
    simcard::Options options;
    options.profile = settings.profile;
    options.curve = settings.curve;
    options.link = settings.link;
    options.g1Root = settings.g1Root;
    options.selection = settings.selection;
    options.getResponseChaining = settings.getResponseChaining;
    options.forcedAnswers = settings.forcedAnswers;
    options.spoiledSignature = settings.spoiledSignature;
    options.unhashableFile = settings.unhashableFile;
    options.surname = settings.surname;
    options.firstNames = settings.firstNames;
    options.cardNumber = settings.cardNumber;
    options.expiryDate = settings.expiryDate;
    options.lastDownload = settings.lastDownload;
    options.g2LastDownload = settings.g2LastDownload;
    options.activityDays = settings.activityDays;
    return std::make_unique<simcard::SimulatedDriverCard>(std::move(options));
}

} // namespace

VirtualReader::VirtualReader(std::string controlFilePath)
    : controlFile(std::move(controlFilePath))
{
    // Unlike in refresh, an unreadable or invalid file is fatal here.
    const auto text = readWholeFile(controlFile);
    if (!text)
        throw std::runtime_error("cannot read the control file " + controlFile);
    try {
        settings = parseReaderSettings(*text);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(controlFile + ": " + e.what());
    }
    settingsText = *text;
    card = newCard(settings);
    apduLog.useFile(settings.apduLogPath);
    startCounting();
}

VirtualReader::~VirtualReader() = default;

void VirtualReader::refresh()
{
    const auto text = readWholeFile(controlFile);
    if (!text) {
        std::cerr << "virtual reader: cannot read " << controlFile << "; settings unchanged\n";
        return;
    }
    // A text that fails to parse leaves settingsText unchanged, so its error is reported again on
    // every call until the file changes.
    if (*text == settingsText)
        return;
    try {
        apply(parseReaderSettings(*text));
        settingsText = *text;
    } catch (const std::invalid_argument& e) {
        std::cerr << "virtual reader: " << controlFile << ": " << e.what() << "; settings unchanged\n";
    }
}

void VirtualReader::apply(ReaderSettings newSettings)
{
    if (!sameCardProfile(settings, newSettings))
        card = newCard(newSettings);
    settings = std::move(newSettings);
    // A VERIFY_PIN_START answer still waiting for its FINISH is dropped on any settings change.
    startedVerificationAnswer.reset();
    apduLog.useFile(settings.apduLogPath);
    // While the card is pulled out, the change is only noted for presencePoll; while it is
    // inserted, any change restarts the command count at 0.
    if (pulledOut)
        changedSincePull = true;
    else
        startCounting();
}

void VirtualReader::startCounting()
{
    // With remove-after = 0 the card is pulled out at once, before it answers anything.
    commandsSinceInsertion = 0;
    pullOutWhenCountReached();
}

void VirtualReader::pullOut()
{
    // Clearing both flags means a returning card needs a settings change after this point and a
    // poll that has reported the absence.
    pulledOut = true;
    changedSincePull = false;
    absenceReported = false;
}

void VirtualReader::pullOutWhenCountReached()
{
    if (settings.removeAfterCommands && commandsSinceInsertion >= *settings.removeAfterCommands)
        pullOut();
}

void VirtualReader::pullOutWhenCommandArrives()
{
    // The match is exact against the count before this command, so remove-at = 0 pulls the card as
    // the first command arrives; an unset option never equals a count.
    if (cardPresent() && settings.removeAtCommand == commandsSinceInsertion)
        pullOut();
}

// The client waits as long as the test wants, e.g. while the test stops
// pcscd under it; only a changed control file lets the command go on. The
// log line tells the test that the command has arrived.
void VirtualReader::holdWhileStalled()
{
    if (stallsHere())
        std::cerr << "virtual reader: holding command " << commandsSinceInsertion << '\n';
    // The condition is rechecked after each refresh, since the new settings may stall at the same
    // count; the baseline is the file's current text, or the applied text when the file cannot be
    // read.
    while (stallsHere()) {
        waitUntilTextChanges(controlFile, readWholeFile(controlFile).value_or(settingsText));
        refresh();
    }
}

bool VirtualReader::stallsHere() const
{
    return cardPresent() && settings.stallAtCommand == commandsSinceInsertion;
}

bool VirtualReader::silentHere() const
{
    // From N on every command is silent, and silent commands are not counted, so the count stays
    // at N and the silence lasts until the settings change.
    return cardPresent() && settings.muteAtCommand && commandsSinceInsertion >= *settings.muteAtCommand;
}

bool VirtualReader::cardPresent() const
{
    return settings.cardInserted && !pulledOut;
}

bool VirtualReader::presencePoll()
{
    refresh();
    // For example, with remove-after = 3 the third answer pulls the card and the next poll reports
    // it absent; the first poll that then finds an edited file reinserts it with the count at 0.
    // If the edit comes before the absence is reported, reinsertion waits for the poll after that
    // report.
    if (pulledOut && changedSincePull && absenceReported) {
        pulledOut = false;
        startCounting();
    }
    const bool present = cardPresent();
    absenceReported = !present;
    return present;
}

std::optional<simcard::Bytes> VirtualReader::powerUp()
{
    refresh();
    if (!cardPresent())
        return std::nullopt;
    return atrFor(settings.protocol);
}

std::optional<simcard::Bytes> VirtualReader::transmit(const simcard::Bytes& command)
{
    refresh();
    // A held command may be released under new settings before remove-at is checked, then presence
    // and muting are checked; only a command the card answers is counted and logged.
    holdWhileStalled();
    pullOutWhenCommandArrives();
    if (!cardPresent())
        return std::nullopt;
    // An empty answer, unlike nullopt, means a present card that said nothing.
    if (silentHere())
        return simcard::Bytes{};
    auto answer = card->transmit(command);
    ++commandsSinceInsertion;
    apduLog.record(command, answer);
    pullOutWhenCountReached();
    return answer;
}

Protocol VirtualReader::protocol() const
{
    return settings.protocol;
}

bool VirtualReader::offersDirectVerification() const
{
    return settings.pinPad == PinPad::DIRECT || settings.pinPad == PinPad::ALL;
}

bool VirtualReader::offersStartFinishVerification() const
{
    return settings.pinPad == PinPad::START_FINISH || settings.pinPad == PinPad::ALL;
}

VirtualReader::ControlAnswer VirtualReader::control(std::uint32_t controlCode, const simcard::Bytes& input)
{
    refresh();
    if (controlCode == CM_IOCTL_GET_FEATURE_REQUEST)
        return {ControlStatus::DONE, settings.garbageFeatureList ? garbageFeatureList() : featureList(settings.pinPad)};
    if (controlCode == VERIFY_PIN_DIRECT_CODE && offersDirectVerification())
        return verify(input);
    // START runs the whole verification at once, keeps the card's answer and returns DONE with
    // empty data; FINISH then hands that answer over exactly once.
    if (controlCode == VERIFY_PIN_START_CODE && offersStartFinishVerification()) {
        auto answer = verify(input);
        if (answer.status == ControlStatus::DONE)
            startedVerificationAnswer = std::exchange(answer.data, {});
        return answer;
    }
    if (controlCode == VERIFY_PIN_FINISH_CODE && offersStartFinishVerification()) {
        // A FINISH without a prior successful START, or a second FINISH, is malformed.
        if (!startedVerificationAnswer)
            return {ControlStatus::MALFORMED, {}};
        auto finished = std::move(*startedVerificationAnswer);
        startedVerificationAnswer.reset();
        return {ControlStatus::DONE, std::move(finished)};
    }
    return {ControlStatus::NOT_SUPPORTED, {}};
}

// The keypad enters no digits: the card receives the block's command as it is
// and its answer is passed on, except that a VERIFY the card does not know
// (6D 00: the simulated driver card has no PIN) counts as a PIN entered right.
VirtualReader::ControlAnswer VirtualReader::verify(const simcard::Bytes& pinVerifyBlock)
{
    const auto command = commandOfPinVerifyBlock(pinVerifyBlock);
    if (!command)
        return {ControlStatus::MALFORMED, {}};
    auto answer = transmit(*command);
    // This covers both an empty slot and a card pulled out as this command arrived.
    if (!answer)
        return {ControlStatus::NO_CARD, {}};
    if (isVerify(*command) && *answer == INSTRUCTION_NOT_SUPPORTED)
        answer = PIN_VERIFIED;
    // A muted card's empty answer passes through as DONE with no data.
    return {ControlStatus::DONE, std::move(*answer)};
}

} // namespace vreader

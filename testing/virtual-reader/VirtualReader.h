#pragma once

#include "ApduLog.h"
#include "ReaderSettings.h"
#include "SimulatedDriverCard.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vreader {

// One reader slot holding a simulated driver card, steered by a control file
// (format in ReaderSettings.h).
//
// The file is read when the reader is created and again each time pcscd turns
// to the reader (presence poll every 400 ms, power-up, exchange, control).
// Write it by renaming a complete file over it: a half-written file is read
// as it stands. A file whose text has changed takes effect at once:
// - "card" empties the slot or puts the card (back) in;
// - the card object, and what was written to it (05 0E), stays as long as
//   "profile", "curve", "link-certificate", "selection", "chaining" and
//   "force-answer" stay the same; a change of any of them inserts a fresh card;
// - the count for "remove-after", "remove-at", "stall-at" and "mute-at" starts again
//   from zero (which also ends a stall), except for a card
//   that the count has already pulled out: pcscd has seen that card go, so it
//   comes back only at the first presence poll after the change that follows
//   a poll which reported it absent (a test waits for an empty reader, changes
//   the file, then waits for the card);
// - pcscd reads the ATR only when it powers a newly seen card up, so to change
//   "protocol" empty the slot and wait until pcscd reports the reader empty
//   before inserting the card again.
// A stalled command holds the whole reader: pcscd's polls wait with it; the
// reader says "virtual reader: holding command N" on the standard error stream.
// A file that cannot be read or parsed leaves the settings in force; the
// reason goes to the standard error stream (pcscd's log).
//
// Keypad verification (VERIFY_PIN_DIRECT, or START then FINISH) sends the
// command of the PIN_VERIFY_STRUCTURE to the card unchanged (the keypad
// enters no digits) and answers the card's answer; a VERIFY that the card
// refuses with 6D 00, as the simulated driver card does, is answered 90 00 as
// for a PIN entered right. START answers nothing, FINISH the card's answer.
class VirtualReader {
public:
    enum class ControlStatus { DONE, NOT_SUPPORTED, NO_CARD, MALFORMED };
    struct ControlAnswer {
        ControlStatus status;
        simcard::Bytes data;
    };

    // Throws std::runtime_error when the control file cannot be read or parsed.
    explicit VirtualReader(std::string controlFile);
    ~VirtualReader();
    VirtualReader(const VirtualReader&) = delete;
    VirtualReader& operator=(const VirtualReader&) = delete;

    // The answer to pcscd's presence poll.
    bool presencePoll();
    // The ATR of the card, or nothing when the slot is empty.
    std::optional<simcard::Bytes> powerUp();
    // The card's answer, or nothing when the slot is empty; an empty answer, without even a status word, once
    // "mute-at" is reached.
    std::optional<simcard::Bytes> transmit(const simcard::Bytes& command);
    ControlAnswer control(std::uint32_t controlCode, const simcard::Bytes& input);
    Protocol protocol() const;

private:
    void refresh();
    void apply(ReaderSettings newSettings);
    bool cardPresent() const;
    void startCounting();
    void pullOut();
    void pullOutWhenCountReached();
    void pullOutWhenCommandArrives();
    bool stallsHere() const;
    bool silentHere() const;
    void holdWhileStalled();
    bool offersDirectVerification() const;
    bool offersStartFinishVerification() const;
    ControlAnswer verify(const simcard::Bytes& pinVerifyBlock);

    std::string controlFile;
    std::string settingsText;
    ReaderSettings settings;
    std::unique_ptr<simcard::SimulatedDriverCard> card;
    std::size_t commandsSinceInsertion = 0;
    bool pulledOut = false;
    bool changedSincePull = false;
    bool absenceReported = false;
    std::optional<simcard::Bytes> startedVerificationAnswer;
    ApduLog apduLog;
};

} // namespace vreader

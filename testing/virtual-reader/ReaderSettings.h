#pragma once

#include "SimulatedDriverCard.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the control file of one virtual reader asks for.
//
// The control file is the DEVICENAME of the reader's reader.conf entry. It
// holds "key = value" lines; blank lines and lines starting with '#' are
// ignored, every key is optional:
//
//   card         = inserted | absent     (inserted) whether the slot holds the card
//   profile      = g1 | g2v1 | g2v2      (g1) the card's applications: DF Tachograph
//                                        only, or also DF Tachograph_G2 of a version 1
//                                        or version 2 driver card
//   curve        = nist-p256 | brainpool-p256 | brainpool-p384 | brainpool-p512
//                                        (nist-p256) the curve of the G2 keys and
//                                        certificates (the committed test PKI of
//                                        that name)
//   link-certificate = absent | unwritten | present
//                                        (absent) G2 EF C109: none, an EF holding
//                                        no certificate, or a link certificate from
//                                        the committed root to the root of the card's chain
//   g1-root      = test | european      (test) the issuer (CAR) that the G1 member-state
//                                        certificate names: the test root's identifier,
//                                        or the European root's (FD 45 43 20 00 FF FF 01);
//                                        the test root key signs it either way
//   selection    = compliant | lenient   (compliant) card profile: may SELECT by
//                                        file identifier reach the MF's EFs from the DF
//   chaining     = off | on              (off) answer data as 61xx, then GET RESPONSE
//   force-answer = PREFIX ANSWER         (none; may repeat) the card answers every
//                                        command starting with the PREFIX bytes with
//                                        the ANSWER bytes (data, SW1 SW2), both in
//                                        hex; the first matching line wins
//   spoil-signature = g1 N | g2 N        (none) the N-th PSO: COMPUTE DIGITAL SIGNATURE
//                                        that DF Tachograph (g1) or DF Tachograph_G2
//                                        (g2) answers, counted from 1 since the card
//                                        was inserted, carries wrong bytes of the
//                                        right length (its last byte inverted); every
//                                        other answer is the card's own
//   refuse-hash  = FID                   (none) DF Tachograph refuses PERFORM HASH OF
//                                        FILE (69 85) while its EF FID (hex, 4
//                                        digits) is current
//   protocol     = T0 | T1               (T1) the ATR offered, so the protocol pcscd
//                                        negotiates
//   remove-after = N                     (never) the card is pulled out after it has
//                                        answered N commands since it was inserted
//   remove-at    = N                     (never) the card is pulled out as command N
//                                        (counted from 0 since it was inserted)
//                                        arrives; that command gets no answer
//   stall-at     = N                     (never) command N (counted as for
//                                        remove-at) is held unanswered until the
//                                        control file changes, then goes on under
//                                        the new settings
//   mute-at      = N                     (never) from command N on (counted as for
//                                        remove-at) the card stays silent: the
//                                        reader reports a communication error, as a
//                                        CCID reader does when a card answers
//                                        nothing within its waiting time; the card
//                                        stays in the slot
//   pinpad       = none | direct | start-finish | all
//                                        (none) keypad features in the feature list:
//                                        VERIFY_PIN_DIRECT, VERIFY_PIN_START with
//                                        VERIFY_PIN_FINISH, or all three
//   features     = list | garbage        (list) garbage: the feature request is
//                                        answered with a malformed TLV list
//   apdu-log     = ABSOLUTE PATH         (none) append one line per exchange:
//                                        command and answer in hex, one space apart
//   surname      = CODEPAGE HEX          (1, MUSTERMANN) the holder's surname field:
//                                        the code page byte in decimal (1 to 16
//                                        ISO/IEC 8859-n, 80 KOI8-R, 85 KOI8-U), then
//                                        the name's bytes in hex, at most 35, padded
//                                        with spaces
//   first-names  = CODEPAGE HEX          (1, ERIKA MARIA) the first-names field,
//                                        likewise
//   card-number  = TEXT                  (D000001234567801) the holder's card number in
//                                        both applications' identification files: 16
//                                        printable ASCII characters (driver
//                                        identification, replacement and renewal index)
//   expiry-date  = YYYY-MM-DD            (2026-05-31) the card's expiry date in both
//                                        identification files, at 23:59:59 UTC
//   last-download = g1 T | g2 T          (g1 1709916130, g2 1707496930; may repeat, one
//                                        line per application) EF Card_Download of DF
//                                        Tachograph (g1) or DF Tachograph_G2 (g2): T
//                                        seconds since 1970-01-01 UTC, 0 on a card
//                                        never downloaded
//   activity-days = YYYY-MM-DD N         (2024-03-09 7) N daily records of activities in
//                                        both applications, one per day from that day
//                                        on; past the buffer's room the oldest are
//                                        overwritten, as a card does
namespace vreader {

enum class Protocol { T0, T1 };

enum class PinPad { NONE, DIRECT, START_FINISH, ALL };

struct ReaderSettings {
    bool cardInserted = true;
    simcard::Profile profile = simcard::Profile::G1;
    simcard::Curve curve = simcard::Curve::NIST_P256;
    simcard::LinkCertificate link = simcard::LinkCertificate::ABSENT;
    simcard::G1RootIdentifier g1Root = simcard::G1RootIdentifier::TEST;
    simcard::Selection selection = simcard::Selection::COMPLIANT;
    bool getResponseChaining = false;
    std::vector<simcard::ForcedAnswer> forcedAnswers;
    std::optional<simcard::SpoiledSignature> spoiledSignature;
    std::optional<std::uint16_t> unhashableFile;
    Protocol protocol = Protocol::T1;
    std::optional<std::size_t> removeAfterCommands;
    std::optional<std::size_t> removeAtCommand;
    std::optional<std::size_t> stallAtCommand;
    std::optional<std::size_t> muteAtCommand;
    PinPad pinPad = PinPad::NONE;
    bool garbageFeatureList = false;
    std::string apduLogPath;
    std::optional<simcard::HolderName> surname;
    std::optional<simcard::HolderName> firstNames;
    std::optional<std::string> cardNumber;
    std::optional<std::uint32_t> expiryDate;
    std::optional<std::uint32_t> lastDownload;
    std::optional<std::uint32_t> g2LastDownload;
    std::optional<simcard::ActivityDays> activityDays;
};

// Throws std::invalid_argument naming the line for an unknown key or value.
ReaderSettings parseReaderSettings(std::string_view text);

} // namespace vreader

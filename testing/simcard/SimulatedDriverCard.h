#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A tachograph driver card that answers command APDUs the way a real one does:
// a first-generation card with its own RSA key and certificate chain, or a
// second-generation card that holds that same first-generation application and
// beside it DF Tachograph_G2 with an elliptic-curve key and its certificates.
// Used behind the PC/SC test double and behind the virtual reader for the real pcscd.
namespace simcard {

using Bytes = std::vector<std::uint8_t>;

enum class Selection {
    COMPLIANT, // SELECT by identifier finds only EFs of the current DF
    LENIENT    // ...and also the MF's EFs (ICC, IC) from inside the DF
};

enum class Profile {
    G1,    // DF Tachograph only
    G2_V1, // also DF Tachograph_G2, card structure version 01 00
    G2_V2  // ...version 01 01, with the version 2 EFs (0525 to 0530, 0540)
};

// The curve of every key of the second-generation test PKI: root, MSCA_Card and the card's keys.
enum class Curve { NIST_P256, BRAINPOOL_P256, BRAINPOOL_P384, BRAINPOOL_P512 };

// The key identifier that the first-generation member-state certificate names as its issuer (CAR). The test
// root key signs it either way: under the European identifier it poses as the European root.
enum class G1RootIdentifier { TEST, EUROPEAN };

// What EF Link_Certificate (C109) of DF Tachograph_G2 holds.
enum class LinkCertificate {
    ABSENT,    // no such EF
    UNWRITTEN, // the EF exists but no certificate was ever written to it (all bytes 00)
    PRESENT    // the chain ends in a newer root that the committed root certifies here
};

// The two applications of a second-generation card, as the switches that concern one of them name them.
enum class CardApplication { TACHOGRAPH, TACHOGRAPH_G2 };

// One signature answer of one application that carries wrong bytes of the right length.
struct SpoiledSignature {
    CardApplication application;
    std::size_t number; // 1-based, counting that application's PSO: COMPUTE DIGITAL SIGNATURE answers
    bool operator==(const SpoiledSignature&) const = default;
};

struct ForcedAnswer {
    Bytes commandPrefix; // leading bytes of the command to intercept
    Bytes answer;        // whole answer sent instead: data followed by SW1 SW2
};

// A holder name field as the card stores it: the code page byte, then the name, padded with spaces to 35 bytes.
struct HolderName {
    std::uint8_t codePage;
    Bytes name; // at most 35 bytes
    bool operator==(const HolderName&) const = default;
};

// Daily records of EF Driver_Activity_Data: one per day from the first on, each at midnight UTC.
struct ActivityDays {
    std::uint32_t firstDay; // card time
    std::size_t count;
    bool operator==(const ActivityDays&) const = default;
};

struct Options {
    Profile profile = Profile::G1;
    Curve curve = Curve::NIST_P256;
    LinkCertificate link = LinkCertificate::ABSENT;
    G1RootIdentifier g1Root = G1RootIdentifier::TEST;
    Selection selection = Selection::COMPLIANT;
    // Deliver response data as 61 xx, the data then through GET RESPONSE (as T=0 cards do).
    bool getResponseChaining = false;
    // After this many commands the card answers nothing more: present() becomes false.
    std::optional<std::size_t> removedAfterCommands;
    // Every command starting with a prefix gets the forced answer (first match wins).
    std::vector<ForcedAnswer> forcedAnswers;
    // The n-th READ BINARY (1-based) answers one data byte short of what was asked.
    std::optional<std::size_t> shortenReadNumber;
    // That signature has its last byte inverted; every other signature is right.
    std::optional<SpoiledSignature> spoiledSignature;
    // PERFORM HASH OF FILE of this EF of DF Tachograph is refused (69 85), as by a card that hashes only the files
    // that older downloads had signed.
    std::optional<std::uint16_t> unhashableFile;
    // The identification file's holder names, instead of the default driver's.
    std::optional<HolderName> surname;
    std::optional<HolderName> firstNames;
    // The identification file's card number (16 characters: driver identification, replacement and renewal
    // index), instead of the default driver's.
    std::optional<std::string> cardNumber;
    // Card times instead of the default driver's: cardExpiryDate of both identification files, and EF
    // Card_Download of DF Tachograph and of DF Tachograph_G2 (0 on a card never downloaded).
    std::optional<std::uint32_t> expiryDate;
    std::optional<std::uint32_t> lastDownload;
    std::optional<std::uint32_t> g2LastDownload;
    // The daily records of both applications' activity data, written into the cyclic buffer as a card writes
    // them (once it is full, each new day overwrites the oldest), instead of the default week.
    std::optional<ActivityDays> activityDays;
};

class SimulatedDriverCard {
public:
    explicit SimulatedDriverCard(Options options = {});
    ~SimulatedDriverCard();
    SimulatedDriverCard(SimulatedDriverCard&&) noexcept;
    SimulatedDriverCard& operator=(SimulatedDriverCard&&) noexcept;

    const Bytes& atr() const;
    bool present() const;
    // Answers one command APDU: response data followed by SW1 SW2.
    // Precondition: present().
    Bytes transmit(const Bytes& command);
    std::size_t commandCount() const;

    // Current content of an EF: 0x0002 and 0x0005 of the MF, the others of DF Tachograph.
    const Bytes& fileContent(std::uint16_t fid) const;
    // Current content of an EF of DF Tachograph_G2; std::out_of_range when there is none.
    const Bytes& g2FileContent(std::uint16_t fid) const;
    // The card's RSA public key as DER (SubjectPublicKeyInfo), for verifying its signatures.
    Bytes publicKeyDer() const;
    // The Card_Sign public key of DF Tachograph_G2 as DER (SubjectPublicKeyInfo);
    // std::logic_error on a first-generation card.
    Bytes g2PublicKeyDer() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace simcard

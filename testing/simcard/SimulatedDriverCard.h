#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// A first-generation tachograph driver card that answers command APDUs the way
// a real one does, with its own RSA key and certificate chain. Used behind the
// PC/SC test double and behind the virtual reader for the real pcscd.
namespace simcard {

using Bytes = std::vector<std::uint8_t>;

enum class Selection {
    COMPLIANT, // SELECT by identifier finds only EFs of the current DF
    LENIENT    // ...and also the MF's EFs (ICC, IC) from inside the DF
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

struct Options {
    Selection selection = Selection::COMPLIANT;
    // Deliver response data as 61 xx, the data then through GET RESPONSE (as T=0 cards do).
    bool getResponseChaining = false;
    // After this many commands the card answers nothing more: present() becomes false.
    std::optional<std::size_t> removedAfterCommands;
    // Every command starting with a prefix gets the forced answer (first match wins).
    std::vector<ForcedAnswer> forcedAnswers;
    // The n-th READ BINARY (1-based) answers one data byte short of what was asked.
    std::optional<std::size_t> shortenReadNumber;
    // The identification file's holder names, instead of the default driver's.
    std::optional<HolderName> surname;
    std::optional<HolderName> firstNames;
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
    // The card's public key as DER (SubjectPublicKeyInfo), for verifying its signatures.
    Bytes publicKeyDer() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace simcard

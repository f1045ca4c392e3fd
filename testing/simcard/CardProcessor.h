#pragma once

#include "Apdu.h"
#include "CardPki.h"
#include "FileSystem.h"

#include <optional>

namespace simcard {

// What the card's operating system does with one command: file selection,
// reading and writing, hashing and signing.
class CardProcessor {
public:
    explicit CardProcessor(Selection selection);

    Response process(const Command& command);

    const Bytes& fileContent(std::uint16_t fid) const { return files.content(fid); }
    // Overwrites part of an EF before the card is used, as its personalisation would.
    void personalise(std::uint16_t fid, std::size_t offset, const Bytes& bytes);
    Bytes publicKeyDer() const { return pki.cardKey().publicKeyDer(); }

private:
    using Handler = Response (CardProcessor::*)(const Command&);
    Response withClass(std::uint8_t cla, const Command& command, Handler handler);
    Response dispatchSecurityCommand(const Command& command);
    Response select(const Command& command);
    Response selectMasterFile(const Command& command);
    Response selectByName(const Command& command);
    Response selectElementaryFile(const Command& command);
    Response readBinary(const Command& command);
    Response updateBinary(const Command& command);
    Response performHashOfFile(const Command& command);
    Response computeDigitalSignature(const Command& command);

    CardPki pki;
    FileSystem files;
    std::optional<Bytes> storedHash;
};

} // namespace simcard

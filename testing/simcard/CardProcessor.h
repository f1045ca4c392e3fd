/*
 * Declares the processor that owns the PKIs, the file system and the signers, and whose process
 * method turns one Command into one Response. The accessors let callers read file contents and
 * public keys, for example to verify returned signatures.
 */
#pragma once

#include "Apdu.h"
#include "CardPki.h"
#include "FileSigner.h"
#include "FileSystem.h"
#include "G2CardPki.h"

#include <memory>
#include <optional>

namespace simcard {

// What the card's operating system does with one command: file selection,
// reading and writing, hashing and signing.
class CardProcessor {
public:
    explicit CardProcessor(const Options& options);
    // The signers refer to the keys held here.
    CardProcessor(const CardProcessor&) = delete;
    CardProcessor& operator=(const CardProcessor&) = delete;

    Response process(const Command& command);

    // An EF of the MF, else of DF Tachograph.
    const Bytes& fileContent(std::uint16_t fid) const;
    const Bytes& g2FileContent(std::uint16_t fid) const { return files.content(Df::TACHOGRAPH_G2, fid); }
    Bytes publicKeyDer() const { return pki.cardKey().publicKeyDer(); }
    Bytes g2PublicKeyDer() const;

private:
    void writeIdentificationField(std::size_t offset, const Bytes& field);
    void personaliseNames(const Options& options);
    void personaliseCardNumber(const Options& options);
    void personaliseDates(const Options& options);
    void personaliseActivityDays(const Options& options);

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
    const FileSigner& signerOfCurrentDf() const;
    Bytes spoilIfChosen(Bytes signature);

    // Declared before files and the signers, which the constructor builds from these members.
    CardPki pki;
    std::optional<G2CardPki> g2Pki;
    FileSystem files;
    std::unique_ptr<FileSigner> signer;
    // Null for a G1 card.
    std::unique_ptr<FileSigner> g2Signer;
    // Set by a hash of file. Cleared by a DF selection or a refused hash; signing leaves it set.
    std::optional<Bytes> storedHash;
    // Which signature of which application to corrupt, if any.
    std::optional<SpoiledSignature> spoiledSignature;
    std::optional<std::uint16_t> unhashableFile;
    // Per-DF counts of signatures answered so far, read by spoilIfChosen.
    std::size_t signatures = 0;
    std::size_t g2Signatures = 0;
};

} // namespace simcard

#pragma once

#include "verifier/KeyIdentifier.h"
#include "verifier/Roots.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace merlocard::verifier {

// The card's applications: DF Tachograph (records with appendix 00 and 01, which also hold the master file's
// ICC and IC) and DF Tachograph_G2 (appendix 02 and 03).
enum class Application { G1, G2 };
// "G1" or "G2".
std::string_view nameOf(Application application);

enum class Generation { G1, G2_V1, G2_V2 };
// "G1", "G2 version 1" or "G2 version 2".
std::string_view nameOf(Generation generation);

// "0x0520", as the tool names files.
std::string fidText(std::uint16_t fid);

// A record, a certificate or a signature that does not hold, or a file the download lacks.
struct Failure {
    Application application;
    std::uint16_t fid;
    std::string reason; // in plain words
    std::string detail; // how it showed, when there is more to say

    // "G2 0x0520: signature does not verify", "G1 0xc108: certificate is not signed by root fd45432000ffff01
    // (ISO/IEC 9796-2 recovery gives no 6A ... BC block)".
    std::string text() const;
};

// A second-generation chain that ends at a root nobody installed. Everything below that root was still checked,
// but holds only under keys that no installed root vouches for: the second generation is not verified. It is
// either a new European root, which arrives through link certificates, or a damaged certificate.
struct MissingRoot {
    std::uint16_t fid; // the certificate whose authority it is: C108 or C109
    KeyIdentifier root;

    // "root fd45432002ffff01 not installed".
    std::string text() const;
};

// What a verdict on the application rests on where the download cannot tell more: which file is which rests
// on the files' tags alone when the first generation's application identification is unsigned or two files the
// application identification sizes have the same size.
struct Note {
    Application application;
    std::string text;
};

// An installed root that a chain of the download ended at.
struct ChainEnd {
    Application application;
    RootInfo root;
    // Second generation: the key identifier of the download's own link certificate (C109), when the chain
    // went from the root through it.
    std::optional<KeyIdentifier> fileLink;
};

// Reported, never judged: an expired card's data is still the card's data.
struct CertificateValidity {
    Application application;
    std::uint16_t fid;
    KeyIdentifier holder;
    std::optional<std::chrono::sys_seconds> effective; // second generation only
    std::optional<std::chrono::sys_seconds> expiry;    // first generation: none when FF FF FF FF
};

// A holder name field as the identification record stores it.
struct HolderName {
    std::uint8_t codePage;
    std::string bytes; // the 35 bytes as stored, padding included
};

struct CardIdentity {
    // The 143-byte identification record (0520) it is taken from, the second generation's when there is
    // one: merlocard::DriverID decodes it as the Driver line shows it.
    std::vector<std::uint8_t> identification;
    std::string cardNumber; // the 16 bytes as stored
    HolderName surname;
    HolderName firstNames;
    std::chrono::sys_seconds expiry;
};

struct Report {
    // G1 unless the download has second-generation records; their version comes from the card structure
    // version of the second generation's application identification (01 01 or later: version 2).
    Generation generation = Generation::G1;
    // Nothing when the download has no 143-byte identification record.
    std::optional<CardIdentity> identity;
    // In the order: first generation, then second; within each, structure, chain, then signed files.
    std::vector<Failure> failures;
    std::vector<MissingRoot> missingRoots;
    std::vector<Note> notes;
    // Certificate signatures and signed files' signatures that were checked, held or not.
    std::size_t signaturesChecked = 0;
    std::vector<ChainEnd> chainEnds;
    std::vector<CertificateValidity> validities;

    // Every signature holds under an installed root.
    bool verified() const { return failures.empty() && missingRoots.empty(); }
    // Something does not hold: a failure, as opposed to a second-generation chain that ends at a root nobody
    // installed.
    bool failed() const { return !failures.empty(); }
};

} // namespace merlocard::verifier

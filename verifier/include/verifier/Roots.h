#pragma once

#include "verifier/KeyIdentifier.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace merlocard::verifier {

// Where a root came from, so that a report can tell the European root from a test root that reuses its
// key identifier.
struct Provenance {
    std::optional<std::filesystem::path> file; // nothing: compiled into the library
    std::array<std::uint8_t, 32> sha256{};     // of the file's bytes, when there is a file

    // "built in", or "<path> (SHA-256 <64 hexadecimal digits>)".
    std::string text() const;
};

enum class RootKind {
    GEN1_KEY,              // a first-generation root key: key identifier, RSA modulus and exponent
    GEN2_ROOT_CERTIFICATE, // a self-signed second-generation root certificate (role 0D)
    GEN2_LINK_CERTIFICATE, // a second-generation link certificate that verified under an installed root
};

struct RootInfo {
    RootKind kind;
    KeyIdentifier keyIdentifier;
    Provenance provenance;
};

// A file of a roots directory that holds no root; it is left out and the rest is used.
struct SkippedFile {
    std::filesystem::path path;
    std::string reason;
};

struct RootStore;

// The trusted roots that download chains may end at. Several may share a key identifier: a certificate
// opens if any of them opens it, and the report names the one that did. Nothing here prints or throws
// because of a file's content.
class Roots {
public:
    Roots(); // none at all
    ~Roots();
    Roots(Roots&&) noexcept;
    Roots& operator=(Roots&&) noexcept;

    // The two European roots: the first-generation key FD45432000FFFF01 and the second-generation ERCA
    // root certificate FD45432001FFFF01.
    static Roots builtIn();

    // Adds every root found in the directories (regular files, in name order):
    // - a file of 144 bytes is a first-generation key (key identifier, modulus, exponent);
    // - a self-signed card-verifiable certificate of role 0D whose signature verifies is a second-generation
    //   root;
    // - a link certificate (role 0D, issued by another root) counts once it verifies under a root installed
    //   before or found in any of these directories;
    // anything else, and a directory that cannot be read, comes back as a skipped file.
    std::vector<SkippedFile> addDirectories(const std::vector<std::filesystem::path>& directories);
    std::vector<SkippedFile> addDirectory(const std::filesystem::path& directory);

    // Every root in the order they were added.
    std::vector<RootInfo> installed() const;

    // What the verifier works with.
    const RootStore& store() const { return *roots; }

private:
    std::unique_ptr<RootStore> roots;
};

} // namespace merlocard::verifier

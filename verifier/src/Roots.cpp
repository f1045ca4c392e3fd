/*
 * Gathers the roots the checks trust. builtIn installs the two compiled-in roots without checking
 * their self-signatures. addDirectories reads each directory's files, classifies them with
 * rootOfBytes, and installs keys and self-signed roots at once. It collects link candidates and
 * installs them only after every directory is read, so a link may rest on a root from any
 * directory or on another installed link. Each file not installed is returned with its reason.
 * Both entry points start OpenSSL first.
 */
#include "verifier/Roots.h"

#include "BoundedFile.h"
#include "CheckFailed.h"
#include "EmbeddedRoots.h"
#include "OpenSslStart.h"
#include "RootFile.h"
#include "RootStore.h"

#include <openssl/evp.h>

#include <algorithm>
#include <optional>
#include <system_error>

namespace merlocard::verifier {
namespace {

// Roots are a few hundred bytes; a larger file is no root and is not read.
constexpr std::size_t LARGEST_ROOT_FILE = 4096;

struct FoundFile {
    std::filesystem::path path;
    Bytes bytes;
};

std::array<std::uint8_t, 32> sha256Of(ByteView bytes)
{
    std::array<std::uint8_t, 32> digest{};
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, EVP_sha256(), nullptr);
    return digest;
}

// The directory's regular files in name order; what cannot be listed or read is skipped. Each is opened once and
// judged as opened.
std::vector<FoundFile> readFiles(const std::filesystem::path& directory, std::vector<SkippedFile>& skipped)
{
    std::error_code error;
    std::vector<std::filesystem::path> paths;
    // The directory_iterator overloads that take an error_code report errors there instead of
    // throwing; the loop stops at the first error.
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        paths.push_back(entry->path());
    }
    // Any listing error discards the whole directory, including paths already listed.
    if (error) {
        skipped.push_back({directory, "cannot read the directory: " + error.message()});
        return {};
    }
    // Name order fixes the install order, and with it the order in which same-named roots are
    // tried.
    std::ranges::sort(paths);
    std::vector<FoundFile> files;
    for (const auto& path : paths) {
        auto read = readBoundedFile(path, LARGEST_ROOT_FILE);
        if (auto* bytes = std::get_if<Bytes>(&read)) {
            files.push_back({path, std::move(*bytes)});
        } else {
            skipped.push_back({path, std::get<std::string>(read)});
        }
    }
    return files;
}

// Installs links for as long as one makes another verifiable; the rest are skipped with their reason.
void installLinks(RootStore& store, const std::vector<LinkCandidate>& links, std::vector<SkippedFile>& skipped)
{
    // Every link starts refused; an empty optional marks one installed.
    std::vector<std::optional<std::string>> refusals(links.size(), "not tried");
    // Passes repeat while one installs something. Example: link B is issued by link A's holder and
    // is listed first. Pass 1 refuses B and installs A, pass 2 installs B, and pass 3 installs
    // nothing and ends. Each productive pass installs at least one of finitely many links, so the
    // loop ends.
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t index = 0; index < links.size(); ++index) {
            if (!refusals[index]) {
                continue;
            }
            try {
                installLink(store, links[index]);
                refusals[index].reset();
                progress = true;
            } catch (const CheckFailed& error) {
                // Only the latest pass's reason is kept.
                refusals[index] = error.text();
            }
        }
    }
    for (std::size_t index = 0; index < links.size(); ++index) {
        if (refusals[index]) {
            // Links come only from directory files, whose provenance always carries a path.
            skipped.push_back({*links[index].provenance.file, *refusals[index]});
        }
    }
}

} // namespace

std::string Provenance::text() const
{
    // Compiled-in roots carry no file, which reads as "built in".
    return file ? file->string() + " (SHA-256 " + hexText(sha256) + ")" : "built in";
}

// RootStore is reached through a unique_ptr, so the destructor and moves are defined here, where
// RootStore is a complete type.
Roots::Roots() : roots(std::make_unique<RootStore>()) {}
Roots::~Roots() = default;
Roots::Roots(Roots&&) noexcept = default;
Roots& Roots::operator=(Roots&&) noexcept = default;

Roots Roots::builtIn()
{
    openssl::start();
    Roots builtIn;
    const Provenance compiledIn{};
    // std::get throws bad_variant_access if the embedded bytes are not the expected kind.
    builtIn.roots->add(
        std::get<Gen1Root>(rootOfBytes(embedded::europeanGen1Key(), compiledIn, SelfSignature::TRUSTED_AS_BUILT)));
    builtIn.roots->add(std::get<Gen2Root>(
        rootOfBytes(embedded::europeanGen2RootCertificate(), compiledIn, SelfSignature::TRUSTED_AS_BUILT)));
    return builtIn;
}

std::vector<SkippedFile> Roots::addDirectories(const std::vector<std::filesystem::path>& directories)
{
    openssl::start();
    std::vector<SkippedFile> skipped;
    std::vector<LinkCandidate> links;
    for (const auto& directory : directories) {
        for (const FoundFile& file : readFiles(directory, skipped)) {
            // The hash is of the bytes as read, the same bytes that are then judged.
            const Provenance provenance{file.path, sha256Of(file.bytes)};
            try {
                // Directory roots get the default SelfSignature::CHECK, so a self-signed
                // certificate must verify under its own key.
                RootFile root = rootOfBytes(file.bytes, provenance);
                if (auto* link = std::get_if<LinkCandidate>(&root)) {
                    links.push_back(std::move(*link));
                } else if (auto* key = std::get_if<Gen1Root>(&root)) {
                    roots->add(std::move(*key));
                } else {
                    roots->add(std::get<Gen2Root>(std::move(root)));
                }
            } catch (const CheckFailed& error) {
                skipped.push_back({file.path, error.text()});
            }
        }
    }
    installLinks(*roots, links, skipped);
    return skipped;
}

std::vector<SkippedFile> Roots::addDirectory(const std::filesystem::path& directory)
{
    return addDirectories({directory});
}

std::vector<RootInfo> Roots::installed() const
{
    return roots->installed;
}

} // namespace merlocard::verifier

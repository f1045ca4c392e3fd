/*
 * Lists a download archive directory. Paths are read and sorted, and only names ending in ".ddd"
 * (verified) or ".ddd.unverified" are considered. Each file is read within a size bound and parsed
 * by downloadFacts. Its date comes from the standard file name, or else from the newest activity
 * day. Files that cannot be read, are not downloads or have no date are kept with a reason in
 * skipped rather than failing the whole listing.
 */
#include "archive/ArchiveDownloads.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "downloadFacts.h"
#include "storage/DownloadFileNames.h"

namespace {

// Above the largest download a driver card can give (a second-generation version 2 card's is below 200 kB).
constexpr off_t LARGEST_DOWNLOAD = 1024 * 1024;

const std::string VERIFIED_EXTENSION = ".ddd";
const std::string UNVERIFIED_EXTENSION = ".ddd.unverified";

// Closes the descriptor it owns.
class OpenFile {
public:
    // O_NONBLOCK keeps the open of a FIFO or device from blocking before the regular-file check; a
    // failed open leaves -1.
    explicit OpenFile(const std::filesystem::path& path)
        : descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~OpenFile()
    {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
    // Copying is deleted so the descriptor is closed exactly once.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int fd() const { return descriptor; }

private:
    int descriptor;
};

std::string systemText(int error)
{
    return std::generic_category().message(error);
}

// The file's bytes, or why they cannot be had: only a regular file within the bound is read.
std::variant<std::vector<std::uint8_t>, std::string> contentOf(const std::filesystem::path& path)
{
    const OpenFile file(path);
    if (file.fd() < 0) {
        return systemText(errno);
    }
    struct stat status {};
    // fstat on the open descriptor makes the type and size checks refer to the very file that is
    // then read.
    if (::fstat(file.fd(), &status) != 0) {
        return systemText(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return std::string("not a regular file");
    }
    // The size is checked before the vector is allocated, so an oversized file costs no memory.
    if (status.st_size > LARGEST_DOWNLOAD) {
        return "larger than any card download (" + std::to_string(LARGEST_DOWNLOAD) + " bytes)";
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    // Reads loop because read may return fewer bytes than asked; EINTR retries the same read.
    while (done < bytes.size()) {
        const ssize_t got = ::read(file.fd(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return systemText(errno);
        }
        // End of file before the expected size means the file shrank, and the bytes read so far
        // are kept.
        if (got == 0) {
            bytes.resize(done); // shrunk while read
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

std::optional<bool> verdictOfName(const std::string& name)
{
    if (name.ends_with(UNVERIFIED_EXTENSION)) {
        return false;
    }
    // Other names, including plain ".unverified" ones, give nullopt and are ignored without a
    // skipped entry.
    if (name.ends_with(VERIFIED_EXTENSION)) {
        return true;
    }
    return std::nullopt;
}

void addFile(ArchiveContent& archive, const std::filesystem::path& path, bool verified)
{
    const std::string name = path.filename().string();
    const auto content = contentOf(path);
    if (const auto* reason = std::get_if<std::string>(&content)) {
        archive.skipped.push_back({name, "cannot be read: " + *reason});
        return;
    }
    try {
        const auto facts = merlocard::downloadFacts(std::get<std::vector<std::uint8_t>>(content));
        // The time in a standard name wins; the activity period is used only when the name carries
        // none.
        auto date = timeOfDownloadName(name);
        if (!date && facts.period) {
            date = facts.period->newest;
        }
        if (!date) {
            archive.skipped.push_back({name, "no date: neither a standard name nor activity days"});
            return;
        }
        archive.downloads.push_back({name, facts.driver, *date, verified});
    } catch (const merlocard::NotACardDownload& notOne) {
        archive.skipped.push_back({name, std::string("not a card download: ") + notOne.what()});
    }
}

} // namespace

ArchiveContent readArchive(const std::filesystem::path& directory)
{
    std::vector<std::filesystem::path> paths;
    // directory_iterator throws std::filesystem::filesystem_error when the directory cannot be
    // opened.
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        paths.push_back(entry.path());
    }
    // Sorting makes the result's order independent of the order the directory returns its entries.
    std::ranges::sort(paths);
    ArchiveContent archive;
    for (const auto& path : paths) {
        if (const auto verified = verdictOfName(path.filename().string())) {
            addFile(archive, path, *verified);
        }
    }
    return archive;
}

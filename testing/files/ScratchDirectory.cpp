/*
 * Creates a uniquely named directory with mkdtemp and may make it the working directory. The
 * destructor restores the earlier working directory, restores the owner's permissions, and removes
 * the tree. It reports no errors.
 */
#include "ScratchDirectory.h"

#include "Files.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace testfiles {
namespace {

std::filesystem::path makeDirectory(const std::string& prefix)
{
    // mkdtemp rewrites the six X's in place, so the pattern must be a mutable string; afterwards
    // it holds the created name.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    return pattern;
}

} // namespace

ScratchDirectory::ScratchDirectory(const std::string& prefix, Working working)
    : directory(makeDirectory(prefix))
{
    if (working == Working::INSIDE) {
        // Saved before switching; a non-empty value is what tells the destructor to switch back.
        previousWorkingDirectory = std::filesystem::current_path();
        std::filesystem::current_path(directory);
    }
}

ScratchDirectory::~ScratchDirectory()
{
    // Error-code overloads keep the destructor from throwing.
    std::error_code ignored;
    if (!previousWorkingDirectory.empty())
        std::filesystem::current_path(previousWorkingDirectory, ignored);
    // A test may have taken away the write permission that removing its entries needs.
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(directory, ignored);
}

std::vector<std::string> ScratchDirectory::entries() const
{
    return directoryEntries(directory);
}

} // namespace testfiles

/*
 * Creates a uniquely named directory under the system temp directory with mkdtemp, and removes it
 * with all its contents on destruction, ignoring any error.
 */
#include "ScratchDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace e2e {

ScratchDirectory::ScratchDirectory(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created directory's name.
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    directory = pattern;
}

ScratchDirectory::~ScratchDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

} // namespace e2e

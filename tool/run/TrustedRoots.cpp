/*
 * Builds the roots from the built-in set plus the system and configured directories, keeping the
 * files that held no root.
 */
#include "run/TrustedRoots.h"

#include <filesystem>
#include <system_error>

TrustedRoots loadRoots(const RootSources& sources)
{
    std::vector<std::filesystem::path> directories;
    std::error_code absent;
    // The error_code overload does not throw, so a missing system directory is simply left out.
    if (sources.systemDirectory && std::filesystem::is_directory(SYSTEM_ROOTS_DIRECTORY, absent)) {
        directories.emplace_back(SYSTEM_ROOTS_DIRECTORY);
    }
    directories.insert(directories.end(), sources.directories.begin(), sources.directories.end());
    TrustedRoots trusted{merlocard::verifier::Roots::builtIn(), {}};
    trusted.skipped = trusted.roots.addDirectories(directories);
    return trusted;
}

/*
 * Runs the checks made before the station starts. Each --roots directory must open for listing,
 * the output directory must exist and take new files, and the --exec program must be runnable as a
 * PATH search or a direct path would reach it. Each failed check throws SetupRefused with a
 * message naming the directory or program and the system's reason.
 */
#include "cli/stationSetup.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "station/commandWords.h"
#include "storage/outputPlace.h"

namespace {

// posix_spawnp's search path when PATH is unset.
constexpr const char* DEFAULT_SEARCH_PATH = "/bin:/usr/bin";

std::string errorText(int error)
{
    return std::generic_category().message(error);
}

// Nothing when `path` is a file this process may run, else why not.
std::optional<std::string> whyNotRunnable(const std::string& path)
{
    // stat follows symbolic links, so a link to a runnable regular file passes.
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0) {
        return errorText(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return "not a file";
    }
    // access checks execute permission with the process's real user and group IDs.
    if (::access(path.c_str(), X_OK) != 0) {
        return errorText(errno);
    }
    return std::nullopt;
}

bool foundInSearchPath(const std::string& name)
{
    const char* searchPath = std::getenv("PATH");
    std::istringstream directories(searchPath ? searchPath : DEFAULT_SEARCH_PATH);
    for (std::string directory; std::getline(directories, directory, ':');) {
        // Entries are tried in order, and an empty entry stands for the current directory:
        // "/bin::/usr/bin" tries /bin, then ".", then /usr/bin.
        if (!whyNotRunnable((std::filesystem::path(directory.empty() ? "." : directory) / name).string())) {
            return true;
        }
    }
    return false;
}

} // namespace

void checkRootsDirectories(const std::vector<std::string>& directories)
{
    for (const auto& directory : directories) {
        std::error_code failure;
        // Opening the iterator is enough to show that the directory can be read; no entry is
        // walked.
        const std::filesystem::directory_iterator entries(directory, failure);
        if (failure) {
            throw SetupRefused("the --roots directory " + directory + " cannot be read: " + failure.message());
        }
    }
}

void checkOutputDirectory(const std::string& directory)
{
    std::error_code absent;
    // With the error_code overload, is_directory does not throw; a path that cannot be examined
    // reads as no directory.
    if (!std::filesystem::is_directory(directory, absent)) {
        throw SetupRefused("--watch needs a directory to write to: " + directory + " is none");
    }
    try {
        // The error code of the failing step goes into the refusal message.
        checkTakesNewFiles(directory);
    } catch (const std::system_error& failure) {
        throw SetupRefused("--watch cannot write into " + directory + ": " + failure.code().message());
    }
}

void checkExecProgram(const std::string& command)
{
    // Only the first word is the program; the remaining words are arguments and are not checked.
    const std::string program = commandWords(command).front();
    // A name without a '/' is looked up in PATH, while one with a '/' is taken as a path as it
    // stands.
    if (program.find('/') == std::string::npos) {
        if (!foundInSearchPath(program)) {
            throw SetupRefused("the --exec program " + program + " is not found in PATH");
        }
        return;
    }
    if (const auto why = whyNotRunnable(program)) {
        throw SetupRefused("the --exec program " + program + " cannot be run: " + *why);
    }
}

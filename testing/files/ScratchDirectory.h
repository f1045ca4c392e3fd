#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testfiles {

// A fresh directory under the system's temporary directory, removed with everything in it (whatever its
// permissions) when the object goes away. Working::INSIDE makes it the working directory meanwhile, for
// code that writes relative to it.
class ScratchDirectory {
public:
    enum class Working { ELSEWHERE, INSIDE };

    explicit ScratchDirectory(const std::string& prefix, Working working = Working::ELSEWHERE);
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return directory; }
    // Names of the entries in it, sorted.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path directory;
    std::filesystem::path previousWorkingDirectory; // empty unless entered
};

} // namespace testfiles

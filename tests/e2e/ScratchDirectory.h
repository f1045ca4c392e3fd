#pragma once

#include <filesystem>
#include <string>

namespace e2e {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
class ScratchDirectory {
public:
    explicit ScratchDirectory(const std::string& prefix);
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return directory; }

private:
    std::filesystem::path directory;
};

} // namespace e2e

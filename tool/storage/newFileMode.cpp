#include "storage/newFileMode.h"

#include <fstream>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace {

// As the kernel reports it, read without changing it: setting it to read it would race other threads.
std::optional<mode_t> reportedUmask()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Umask:")) {
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        }
    }
    return std::nullopt;
}

// Without /proc the umask can only be read by setting it: done once, at the first new file, and never again.
mode_t umaskReadOnce()
{
    static const mode_t mask = [] {
        const mode_t current = ::umask(0);
        ::umask(current);
        return current;
    }();
    return mask;
}

} // namespace

mode_t newFileMode()
{
    const std::optional<mode_t> reported = reportedUmask();
    return 0666 & ~(reported ? *reported : umaskReadOnce());
}

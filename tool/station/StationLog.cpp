#include "station/StationLog.h"

#include "text/utcTime.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "text/PrintableName.h"

StationLog::StationLog(int descriptor, LogFormat format)
    : descriptor(descriptor),
      format(std::move(format))
{
}

namespace {

// "<3>". Appended piece by piece: GCC 12 warns falsely (-Wrestrict) when a short literal is put in front of a string.
std::string priorityPrefix(Priority priority)
{
    std::string prefix(1, '<');
    prefix += std::to_string(static_cast<int>(priority));
    prefix += '>';
    return prefix;
}

} // namespace

void StationLog::write(const std::string& source, const std::string& event, Priority priority)
{
    const std::string start
        = format.journal ? priorityPrefix(priority) : utcTimestamp(std::chrono::system_clock::now()) + " ";
    const std::string line = start + printableText(source, format.charset) + ": " + event + "\n";
    const std::lock_guard<std::mutex> lock(writing);
    // A line that cannot be written is lost; the station's work goes on.
    for (std::string_view rest = line; !rest.empty();) {
        const ssize_t written = ::write(descriptor, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

bool writesToJournal(const char* journalStream, int descriptor)
{
    if (journalStream == nullptr) {
        return false;
    }
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0;
    int consumed = 0;
    if (std::sscanf(journalStream, "%" SCNuMAX ":%" SCNuMAX "%n", &device, &inode, &consumed) != 2
        || journalStream[consumed] != '\0') {
        return false;
    }
    struct stat status{};
    return ::fstat(descriptor, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

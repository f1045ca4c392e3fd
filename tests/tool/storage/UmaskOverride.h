#pragma once

#include <sys/stat.h>

namespace testsupport {

// The process's umask, set for a test and put back after it.
class UmaskOverride {
public:
    explicit UmaskOverride(mode_t mask)
        : previous(::umask(mask))
    {
    }
    ~UmaskOverride() { ::umask(previous); }
    UmaskOverride(const UmaskOverride&) = delete;
    UmaskOverride& operator=(const UmaskOverride&) = delete;

private:
    mode_t previous;
};

// Read the only portable way, by setting it: for a test's single thread only.
inline mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace testsupport

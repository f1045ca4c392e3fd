/*
 * Wraps an eventfd so that the end of one thread's work can be awaited in poll beside another
 * descriptor. signal adds 1 to the counter, which makes it readable. Nothing reads the counter
 * back, so after signal every awaitOr returns true at once. poll ignores a negative `other`.
 */
#include "cli/EndNotice.h"

#include <cerrno>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

EndNotice::EndNotice()
    : descriptor(::eventfd(0, EFD_CLOEXEC))
{
    if (descriptor < 0) {
        throw std::system_error(errno, std::generic_category(), "EndNotice: eventfd");
    }
}

EndNotice::~EndNotice()
{
    ::close(descriptor);
}

void EndNotice::signal()
{
    ::eventfd_write(descriptor, 1);
}

bool EndNotice::awaitOr(int other, std::optional<std::chrono::milliseconds> limit) const
{
    pollfd watched[] = {{descriptor, POLLIN, 0}, {other, POLLIN, 0}};
    const int timeout = limit ? static_cast<int>(limit->count()) : -1;
    while (::poll(watched, 2, timeout) < 0) {
        // A stop signal's handler has made `other` readable.
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "EndNotice: poll");
        }
    }
    return watched[0].revents != 0;
}

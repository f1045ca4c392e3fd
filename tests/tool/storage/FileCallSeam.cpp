/*
 * Wraps the file calls so that a test can make any of them fail. Each wrapper takes the next
 * queued errno for its call from the shared Failures; if it is nonzero, the wrapper sets errno and
 * returns -1, and otherwise it makes the real call. The queues and the write observer are
 * function-local statics, set through failures() and beforeWrite(); reset() clears them, and
 * without it the next test would inherit them.
 */
#include "FileCallSeam.h"

#include <cerrno>
#include <cstdio>

namespace fileseam {

namespace {

// The errno queued for this call, 0 for the real call.
int nextFailure(std::deque<int>& queue)
{
    // An empty queue means the real call; a queued 0 also returns 0 and so does too.
    if (queue.empty()) {
        return 0;
    }
    const int error = queue.front();
    queue.pop_front();
    return error;
}

template <typename RealCall>
auto callOrFail(std::deque<int>& queue, RealCall realCall) -> decltype(realCall())
{
    // A queued failure uses up its entry without making the real call, so nothing on disk changes
    // at that step.
    if (const int error = nextFailure(queue)) {
        errno = error;
        // The -1 becomes the real call's return type, int or ssize_t.
        return -1;
    }
    return realCall();
}

} // namespace

Failures& failures()
{
    // A function-local static is built on first use, so tests can set it before any wrapper runs.
    static Failures chosen;
    return chosen;
}

std::function<void(int fd)>& beforeWrite()
{
    static std::function<void(int fd)> observer;
    return observer;
}

void reset()
{
    failures() = {};
    beforeWrite() = nullptr;
}

int mkostemp(char* pattern, int flags)
{
    return callOrFail(failures().mkostemp, [&] { return ::mkostemp(pattern, flags); });
}

int fchmod(int fd, mode_t mode)
{
    return callOrFail(failures().fchmod, [&] { return ::fchmod(fd, mode); });
}

ssize_t write(int fd, const void* bytes, std::size_t count)
{
    // The observer runs before the failure check, so it also sees writes that are made to fail.
    if (beforeWrite()) {
        beforeWrite()(fd);
    }
    return callOrFail(failures().write, [&] { return ::write(fd, bytes, count); });
}

int fsync(int fd)
{
    return callOrFail(failures().fsync, [&] { return ::fsync(fd); });
}

// As on Linux, a close that fails has released the descriptor all the same.
int close(int fd)
{
    // The queued failure is taken, but the descriptor is closed in any case, so a failed close
    // leaks nothing; a queued errno replaces the real result.
    const int error = nextFailure(failures().close);
    const int result = ::close(fd);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return result;
}

int lstat(const char* path, struct stat* status)
{
    return callOrFail(failures().lstat, [&] { return ::lstat(path, status); });
}

int link(const char* from, const char* to)
{
    return callOrFail(failures().link, [&] { return ::link(from, to); });
}

int rename(const char* from, const char* to)
{
    return callOrFail(failures().rename, [&] { return ::rename(from, to); });
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned int flags)
{
    return callOrFail(failures().renameat2,
                      [&] { return ::renameat2(fromDirectory, from, toDirectory, to, flags); });
}

int unlink(const char* path)
{
    return callOrFail(failures().unlink, [&] { return ::unlink(path); });
}

int open(const char* path, int flags)
{
    return callOrFail(failures().open, [&] { return ::open(path, flags); });
}

} // namespace fileseam

/*
 * Keeps one process-wide set of temporary file names behind a single mutex, so creating, renaming
 * away, removing and the final sweep never interleave. A name enters the set only after `create`
 * returns a descriptor, and leaves it when moved or removed. After removeAllPublished the set
 * stays closed.
 */
#include "storage/TemporaryFiles.h"

#include <cerrno>
#include <mutex>
#include <set>

#include <unistd.h>

namespace {

// `closed` is set only by removeAllPublished and never cleared, so every later createPublished
// fails.
struct Published {
    std::mutex lock;
    std::set<std::string> names;
    bool closed = false;
};

Published& published()
{
    static Published files;
    return files;
}

} // namespace

int createPublished(std::string& name, const std::function<int()>& create)
{
    auto& files = published();
    const std::lock_guard<std::mutex> guard(files.lock);
    if (files.closed) {
        errno = ECANCELED;
        return -1;
    }
    const int fd = create();
    if (fd >= 0) {
        files.names.insert(name);
    }
    return fd;
}

bool movePublished(const std::string& name, const std::function<bool()>& move)
{
    auto& files = published();
    const std::lock_guard<std::mutex> guard(files.lock);
    if (!files.names.contains(name)) {
        errno = ENOENT;
        return false;
    }
    const bool moved = move();
    if (moved) {
        files.names.erase(name);
    }
    return moved;
}

void removePublished(const std::string& name, const std::function<void()>& remove)
{
    auto& files = published();
    const std::lock_guard<std::mutex> guard(files.lock);
    // An erase of 0 means the sweep or an earlier removal already took the name, so `remove` is
    // not run a second time.
    if (files.names.erase(name) != 0) {
        remove();
    }
}

void removeAllPublished()
{
    auto& files = published();
    const std::lock_guard<std::mutex> guard(files.lock);
    for (const auto& name : files.names) {
        ::unlink(name.c_str());
    }
    files.names.clear();
    files.closed = true;
}

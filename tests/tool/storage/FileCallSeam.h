#pragma once

// Stand-ins for the file calls of the download's file handling (tool/fileCalls.h): each makes the real call unless
// the test has queued a failure for it, as a FAT file system or a failing disk would.
#include <cstddef>
#include <deque>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace fileseam {

// Per function, the errnos that its next calls fail with, one per call in order; 0, and every call past the end,
// makes the real call.
struct Failures {
    std::deque<int> mkostemp{};
    std::deque<int> fchmod{};
    std::deque<int> write{};
    std::deque<int> fsync{};
    std::deque<int> close{};
    std::deque<int> lstat{};
    std::deque<int> link{};
    std::deque<int> rename{};
    std::deque<int> renameat2{};
    std::deque<int> unlink{};
    std::deque<int> open{};
};

Failures& failures();
// Sees each descriptor before it is written to.
std::function<void(int fd)>& beforeWrite();
// No failures, no observer.
void reset();

int mkostemp(char* pattern, int flags);
int fchmod(int fd, mode_t mode);
ssize_t write(int fd, const void* bytes, std::size_t count);
int fsync(int fd);
int close(int fd);
int lstat(const char* path, struct stat* status);
int link(const char* from, const char* to);
int rename(const char* from, const char* to);
int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned int flags);
int unlink(const char* path);
int open(const char* path, int flags);

} // namespace fileseam

#define FILE_CALL(name) fileseam::name

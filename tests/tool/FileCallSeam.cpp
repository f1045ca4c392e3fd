/*
 * Each wrapper makes the real system call unless the shared Failures record, a function-local
 * static, holds a nonzero errno for it; then it sets errno to that value and returns -1 without
 * touching any file.
 */
#include "FileCallSeam.h"

#include <cerrno>

namespace fileseam {

namespace {

int failWith(int error)
{
    errno = error;
    return -1;
}

} // namespace

Failures& failures()
{
    static Failures chosen;
    return chosen;
}

int link(const char* from, const char* to)
{
    return failures().link ? failWith(failures().link) : ::link(from, to);
}

int rename(const char* from, const char* to)
{
    return failures().rename ? failWith(failures().rename) : ::rename(from, to);
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned int flags)
{
    return failures().renameat2 ? failWith(failures().renameat2)
                                : ::renameat2(fromDirectory, from, toDirectory, to, flags);
}

} // namespace fileseam

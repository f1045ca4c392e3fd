#pragma once

// Stand-ins for the calls that move downloads into place (tool/fileCalls.h): each makes the real call unless
// the test has told it to fail with an errno, as a FAT file system or a failing disk would.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace fileseam {

struct Failures {
    int link = 0;
    int rename = 0;
    int renameat2 = 0;
};

// Reset for every test by FailureScope.
Failures& failures();

int link(const char* from, const char* to);
int rename(const char* from, const char* to);
int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned int flags);

} // namespace fileseam

#define FILE_CALL(name) fileseam::name

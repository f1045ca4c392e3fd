/*
 * Removes published temporary files and flushes C++ then C streams, since _exit flushes neither.
 */
#include "run/endProcess.h"

#include <cstdio>
#include <iostream>

#include <unistd.h>

#include "storage/TemporaryFiles.h"

void endProcessNow(int status)
{
    removeAllPublished();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(status);
}

#pragma once

#include <sys/types.h>

// The mode open() would give a new file of mode 0666 under the process's umask. Safe to call from any thread:
// the umask is never set to be read.
mode_t newFileMode();

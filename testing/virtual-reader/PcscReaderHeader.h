#pragma once

// pcsc-lite's reader.h declares zero-size arrays, which -Wpedantic rejects in C++.
#include <winscard.h>
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#include <reader.h>
#pragma GCC diagnostic pop

#pragma once

namespace ddd {

// libgcrypt wants to be told once, before any other call, that the process is done setting it up.
// Safe to call any number of times; std::runtime_error when the library is older than its headers.
void initialiseLibgcrypt();

} // namespace ddd

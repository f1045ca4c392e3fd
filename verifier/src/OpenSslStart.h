#pragma once

namespace merlocard::verifier::openssl {

// Starts OpenSSL without the system's configuration, before anything else of it is used. The algorithms are the
// regulation's (SHA-1 for the first generation, the brainpool curves): a system-wide policy that refuses them,
// such as one that admits only FIPS algorithms, must not fail every card's download; and reading that
// configuration would cost each run a tenth of the check's time. Every entry point of the library calls it.
void start();

} // namespace merlocard::verifier::openssl

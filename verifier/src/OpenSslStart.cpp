#include "OpenSslStart.h"

#include <openssl/crypto.h>

namespace merlocard::verifier::openssl {

void start()
{
    // Only the first call in the process does anything; later ones, including OpenSSL's own, are no-ops.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
}

} // namespace merlocard::verifier::openssl

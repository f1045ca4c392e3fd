/*
 * Runs libgcrypt's one-time setup: a version check, secure memory disabled, and initialisation
 * marked finished.
 */
#include "Libgcrypt.h"

#include <gcrypt.h>

#include <stdexcept>

namespace ddd {

void initialiseLibgcrypt()
{
    // A function-local static is initialised only once, even across threads; if the lambda throws,
    // the next call tries again.
    static const bool initialised = [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
            throw std::runtime_error("libgcrypt is older than the headers it was built with");
        }
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    static_cast<void>(initialised);
}

} // namespace ddd

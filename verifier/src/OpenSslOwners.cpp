/*
 * Builds an OpenSSL public key through a fromdata context freed on return; the new key is handed
 * to a shared owner.
 */
#include "OpenSslOwners.h"

#include <openssl/err.h>

namespace merlocard::verifier::openssl {

SharedKey publicKeyFromParams(const char* type, const OSSL_PARAM* params)
{
    const KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, const_cast<OSSL_PARAM*>(params)) != 1) {
        // Leaves no error queued for a later, unrelated check.
        ERR_clear_error();
        return nullptr;
    }
    return SharedKey(key, KeyDeleter{});
}

} // namespace merlocard::verifier::openssl

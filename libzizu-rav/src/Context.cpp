/*
 * Establishes a user-scope PC/SC context on construction, releases it on destruction and forwards
 * cancel to SCardCancel. Failures throw the layer's ScardError types.
 */
#include "Context.h"

#include <type_traits>

#include <winscard.h>

#include "Error.h"

namespace zizu_rav {

// Context.h spells the handle as long; this checks that the type matches SCARDCONTEXT.
static_assert(std::is_same_v<decltype(Context::contextHandle), SCARDCONTEXT>);

Context::Context()
{
    contextHandle = 0;
    SCARD_CALL_AS("Context", SCardEstablishContext, SCARD_SCOPE_USER, nullptr, nullptr, &contextHandle);
    // A zero handle counts as failure even after a success result.
    if (contextHandle == 0) {
        throw ScardError("Context:SCardEstablishContext: service unavailable (null context handle)"
                         + ZIZU_LOCATION());
    }
}

void Context::cancel() const
{
    SCARD_CALL_AS("cancel", SCardCancel, contextHandle);
}

Context::~Context()
{
    if (contextHandle != 0) {
        SCardReleaseContext(contextHandle);
    }
}

} // namespace zizu_rav

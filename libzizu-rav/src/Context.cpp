#include "Context.h"

#include "Error.h"

namespace zizu_rav {

Context::Context()
{
    contextHandle = 0;
    SCARD_CALL_AS("Context", SCardEstablishContext, SCARD_SCOPE_USER, nullptr, nullptr, &contextHandle);
    if (contextHandle == 0) {
        throw ScardError("Context:SCardEstablishContext: service unavailable (null context handle)"
                         + ZIZU_LOCATION());
    }
}

Context::~Context()
{
    if (contextHandle != 0) {
        SCardReleaseContext(contextHandle);
    }
}

} // namespace zizu_rav

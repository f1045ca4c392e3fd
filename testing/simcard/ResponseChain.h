#pragma once

#include "Apdu.h"

namespace simcard {

// Response data held back for GET RESPONSE, as a T=0 card hands it out.
class ResponseChain {
public:
    // An answer with data becomes 61 xx; its data waits for GET RESPONSE.
    Response defer(Response response);
    // The next part of the waiting data (69 85 when nothing waits).
    Response getResponse(const Command& command);
    // Any other command forfeits the waiting data.
    void drop() { pending.clear(); }

private:
    Bytes pending;
};

} // namespace simcard

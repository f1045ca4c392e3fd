/*
 * Turns a std::runtime_error from the commands into false, while zizu_rav::ScardError, matched
 * first, and all other exceptions propagate.
 */
#include "cardRefusal.h"

#include <stdexcept>

#include "Error.h"

namespace merlocard {

bool acceptedByCard(const std::function<void()>& commands)
{
    try {
        commands();
        return true;
    } catch (const zizu_rav::ScardError&) {
        throw;
    } catch (const std::runtime_error&) {
        return false;
    }
}

} // namespace merlocard

#pragma once

#include <exception>
#include <stdexcept>

namespace fuzzing {

// Runs an operation; the layer's documented failures end it quietly, anything else escapes.
template <typename Operation>
bool succeeds(Operation&& operation)
{
    try {
        operation();
        return true;
    } catch (const std::runtime_error&) { // zizu_rav::Error and its PC/SC classes, refused card data
    } catch (const std::logic_error&) {   // std::invalid_argument, std::out_of_range, misuse
    }
    return false;
}

} // namespace fuzzing

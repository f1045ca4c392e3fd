#pragma once

#include <stdexcept>

namespace merlocard::verifier {

// Why a certificate, key or signature is refused; the checks turn it into a Failure of the record at hand.
struct CheckFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace merlocard::verifier

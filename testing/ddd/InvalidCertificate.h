#pragma once

#include <stdexcept>

namespace ddd {

// A certificate that is malformed, or that does not hold in its chain; what() says why.
struct InvalidCertificate : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace ddd

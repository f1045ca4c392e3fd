#pragma once

#include <stdexcept>

// An argument or a setup the tool cannot run with; the message names it. Ends the run with EXIT_USAGE.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

#pragma once

#include <exception>

namespace merlocard {

// A DriverCard's work ends with this at its next step once its stop token is requested. Not a std::runtime_error,
// so that nothing that takes such an error for the card's refusal swallows it.
class DownloadStopped : public std::exception {
public:
    const char* what() const noexcept override { return "the download was asked to stop"; }
};

} // namespace merlocard

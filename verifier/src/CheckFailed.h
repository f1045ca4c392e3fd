#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace merlocard::verifier {

// Why a certificate, key or signature is refused; the checks turn it into a Failure of the record at hand. What
// is wrong in plain words is the message; how it showed, for whoever looks deeper, the detail.
struct CheckFailed : std::runtime_error {
    explicit CheckFailed(const std::string& plain, std::string detail = {})
        : std::runtime_error(plain), technical(std::move(detail))
    {
    }

    const std::string& detail() const { return technical; }
    // "plain (detail)", or the plain words alone.
    std::string text() const { return technical.empty() ? what() : what() + (" (" + technical + ")"); }

private:
    std::string technical;
};

} // namespace merlocard::verifier

#pragma once

#include <exception>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Error.h"

namespace fuzzing {

inline bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The tail of the layer's own messages: " in ", the shortened source path, the line and the function.
inline bool endsWithLocation(const std::string& message)
{
    static const std::regex LOCATION(".* in [^ ]+\\.cpp:[0-9]+:[A-Za-z_][A-Za-z0-9_]*");
    return std::regex_match(message, LOCATION);
}

inline bool isDocumentedInvalidArgument(std::string_view message)
{
    return message == "Command chaining not supported" || message == "LE larger than response size"
        || message == "Need at least 2 bytes for creating ResponseApdu" || message == "Command APDU must have > 3 bytes"
        || startsWith(message, "Command APDU size ");
}

// The failures that the access layer and the driver-card code document, each by its type and message.
inline bool isDocumented(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const zizu_rav::Error& error) { // its PC/SC classes, refused or malformed answers
        return endsWithLocation(error.what());
    } catch (const std::invalid_argument& error) { // APDUs that short APDUs cannot carry
        return isDocumentedInvalidArgument(error.what());
    } catch (const std::out_of_range& error) { // a keypad verification without the feature, short records
        return std::string_view(error.what()) == "map::at" || startsWith(error.what(), "vector::_M_range_check");
    } catch (const std::logic_error& error) {
        return startsWith(error.what(), "Call SmartCard::transmit() inside a transaction") && endsWithLocation(error.what());
    } catch (const std::runtime_error& error) { // refusals of the file commands and of the driver-card code
        return startsWith(error.what(), "zizu_rav_merlo::fs::") || startsWith(error.what(), "merlocard::");
    } catch (...) {
        return false;
    }
}

// Lets a documented failure end the operation quietly; anything else escapes as a finding.
inline void allowDocumented(const std::exception_ptr& failure)
{
    if (!isDocumented(failure)) {
        std::rethrow_exception(failure);
    }
}

template <typename Operation>
bool succeeds(Operation&& operation)
{
    try {
        operation();
        return true;
    } catch (...) {
        allowDocumented(std::current_exception());
    }
    return false;
}

} // namespace fuzzing

/*
 * Builds a failure line from the exception's dynamic type, demangled where the C++ ABI can do it,
 * followed by its what() message.
 */
#include "text/failureText.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace {

std::string demangledName(const std::type_info& type)
{
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so the unique_ptr frees it with std::free.
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    // When demangling fails (nonzero status or null), the raw mangled name is used instead.
    return status == 0 && name ? name.get() : type.name();
}

} // namespace

std::string failureText(const std::exception& failure)
{
    return demangledName(typeid(failure)) + ": " + failure.what();
}

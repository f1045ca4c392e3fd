#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <typeinfo>

#include "listReaders.h"

namespace {

constexpr int EXIT_READER_COUNT = 1;
constexpr int EXIT_FAILURE_STATUS = 2;

std::string demangledName(const std::type_info& type)
{
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? name.get() : type.name();
}

int run()
{
    const auto readers = zizu_rav::listReaders();
    if (readers.size() != 1) {
        std::cerr << "Exactly 1 reader must be connected!" << std::endl;
        return EXIT_READER_COUNT;
    }
    return 0;
}

} // namespace

int main()
{
    try {
        return run();
    } catch (const std::exception& error) {
        std::cerr << demangledName(typeid(error)) << ": " << error.what() << std::endl;
    } catch (...) {
        std::cerr << "unknown exception" << std::endl;
    }
    return EXIT_FAILURE_STATUS;
}

#include "downloadTool.h"

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <typeinfo>
#include <utility>

#include "DriverCard.h"
#include "SmartCard.h"
#include "listReaders.h"
#include "replaceFile.h"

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

void printErrorNumberLine(const std::error_code& outcome)
{
    std::cerr << outcome.message() << std::endl;
}

void writeESM(merlocard::DriverCard& card, std::string path)
{
    const std::function<void()> progress = [] { std::cout << '+'; };
    const auto bytes = card.downloadESMData(progress);
    try {
        replaceFile(path, bytes);
    } catch (const std::system_error& failure) {
        printErrorNumberLine(failure.code());
        throw;
    }
    printErrorNumberLine({});
}

void downloadCard(const zizu_rav::Reader& listedReader)
{
    const zizu_rav::Reader reader = listedReader;
    auto smartCard = std::make_unique<zizu_rav::SmartCard>(reader.ctx, reader.name, reader.cardAtr);
    merlocard::DriverCard card(std::move(smartCard));
    const merlocard::DriverID driver = card.downloadDriverID();
    std::cerr << "Driver: " << driver.getSurnames() << ", " << driver.getPrenames() << std::endl;
    writeESM(card, "./data.ddd");
    // Only now that the file is in place may the card be told that it was downloaded.
    card.updateLastDownloadTime();
    std::cerr << "Download OK" << std::endl;
}

int run()
{
    const auto readers = zizu_rav::listReaders();
    if (readers.size() != 1) {
        std::cerr << "Exactly 1 reader must be connected!" << std::endl;
        return EXIT_READER_COUNT;
    }
    downloadCard(readers.front());
    return 0;
}

} // namespace

int runDownloadTool()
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

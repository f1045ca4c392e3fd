/*
 * Runs the whole tool from its arguments. It parses them, dispatches on the requested action
 * (help, version, reader list, verification of files, or a card download) and maps each outcome to
 * an exit status. A download uses the one connected reader or the one named on the command line,
 * builds a SmartCard from it and hands it to runCard. An unverified download gives 3 and a missing
 * or ambiguous reader gives 1. A stop request gives its own status, and any other exception gives
 * 2 after its demangled type name and message are printed on stderr.
 */
#include "downloadTool.h"

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>
#include <typeinfo>
#include <utility>

#include "CardRun.h"
#include "CommandLine.h"
#include "ConsoleObserver.h"
#include "ReaderChoice.h"
#include "SmartCard.h"
#include "StopSignals.h"
#include "listReaders.h"
#include "verifyFiles.h"

namespace {

constexpr int EXIT_READER_PROBLEM = 1;
constexpr int EXIT_FAILURE_STATUS = 2;
constexpr int EXIT_NOT_VERIFIED = 3;
constexpr int EXIT_USAGE = 64; // EX_USAGE of sysexits.h

std::string demangledName(const std::type_info& type)
{
    int status = 0;
    // __cxa_demangle allocates the name with malloc, so the unique_ptr frees it with std::free.
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    // If demangling fails (status not 0 or no buffer), the raw name from type_info is printed
    // instead.
    return status == 0 && name ? name.get() : type.name();
}

RootSources rootSourcesOf(const CommandLine& commandLine)
{
    return {commandLine.roots, !commandLine.noSystemRoots};
}

int downloadCard(const zizu_rav::Reader& chosenReader, const CommandLine& commandLine)
{
    const zizu_rav::Reader reader = chosenReader;
    ConsoleObserver console(commandLine.output.has_value());
    try {
        // Only DownloadUnverified is handled here; other exceptions, a stop request among them,
        // pass up to runDownloadTool.
        runCard(std::make_unique<zizu_rav::SmartCard>(reader.ctx, reader.name, reader.cardAtr), commandLine.output,
                rootSourcesOf(commandLine), console);
    } catch (const DownloadUnverified&) {
        return EXIT_NOT_VERIFIED; // the console has named what failed and where the download is
    }
    return 0;
}

int listAttachedReaders()
{
    const auto readers = zizu_rav::listReaders();
    // An empty list still returns 0; the message only explains why nothing is printed.
    if (readers.empty()) {
        std::cerr << "No reader is connected." << std::endl;
    }
    for (const auto& reader : readers) {
        std::cout << readerLine(reader) << '\n';
    }
    return 0;
}

// The reader to download from, or null after saying why there is none.
const zizu_rav::Reader* readerToUse(const std::vector<zizu_rav::Reader>& readers,
                                    const std::optional<std::string>& name)
{
    if (!name) {
        // With no name given, zero readers and two or more readers are both refused.
        if (readers.size() == 1) {
            return &readers.front();
        }
        std::cerr << "Exactly 1 reader must be connected!" << std::endl;
        return nullptr;
    }
    try {
        // The pointer refers into `readers`, so it stays valid only while the caller's vector
        // lives; download keeps that vector until downloadCard returns.
        return &chooseReader(readers, *name);
    } catch (const ReaderChoiceError& problem) {
        std::cerr << problem.what() << std::endl;
        return nullptr;
    }
}

int download(const CommandLine& commandLine)
{
    // Held until this function returns, so it spans the whole card run.
    const StopSignals stopSignals;
    const auto readers = zizu_rav::listReaders();
    const zizu_rav::Reader* reader = readerToUse(readers, commandLine.reader);
    if (!reader) {
        return EXIT_READER_PROBLEM;
    }
    return downloadCard(*reader, commandLine);
}

int run(const CommandLine& commandLine)
{
    switch (commandLine.action) {
    case CommandLine::Action::HELP:
        std::cout << helpText();
        return 0;
    case CommandLine::Action::VERSION:
        std::cout << "driver-card-download " << DRIVER_CARD_DOWNLOAD_VERSION << '\n';
        return 0;
    case CommandLine::Action::LIST_READERS:
        return listAttachedReaders();
    case CommandLine::Action::VERIFY:
        return verifyFiles(commandLine.files, rootSourcesOf(commandLine));
    // DOWNLOAD breaks out of the switch, so the download below is what runs.
    case CommandLine::Action::DOWNLOAD:
        break;
    }
    return download(commandLine);
}

} // namespace

int runDownloadTool(const std::vector<std::string>& arguments)
{
    CommandLine commandLine;
    try {
        // Parsing has its own try, so a usage error is answered with the synopsis and 64 before
        // any action starts.
        commandLine = parseCommandLine(arguments);
    } catch (const UsageError& error) {
        std::cerr << "driver-card-download: " << error.what() << '\n' << usageSynopsis();
        return EXIT_USAGE;
    }
    try {
        return run(commandLine);
    } catch (const StopRequested& stop) {
        std::cerr << "Download abandoned, " << stop.what() << "; the card is not stamped" << std::endl;
        return stop.exitStatus();
    } catch (const std::exception& error) {
        // The dynamic type is printed before the message, so the line shows which kind of
        // exception ended the run.
        std::cerr << demangledName(typeid(error)) << ": " << error.what() << std::endl;
    } catch (...) {
        std::cerr << "unknown exception" << std::endl;
    }
    return EXIT_FAILURE_STATUS;
}

/*
 * Turns the parsed command line into one action and its exit status: help, version, a reader list,
 * a check of files on disk, a watching station, or a single card download. runDownloadTool parses
 * the arguments and then run dispatches on the action. A usage error from either stage goes
 * through refused, and a stop request ends with its own status. Any other exception becomes one
 * line on stderr and the failure status. A single download picks its reader with readerToUse, then
 * hands a SmartCard built from that reader to runCard with a console observer.
 */
#include "cli/downloadTool.h"

#include <chrono>
#include <csignal>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include <unistd.h>

#include "run/CardRun.h"
#include "cli/CommandLine.h"
#include "cli/ConsoleObserver.h"
#include "station/ExecCommand.h"
#include "text/PrintableName.h"
#include "cli/ReaderChoice.h"
#include "SmartCard.h"
#include "station/Station.h"
#include "station/StationLog.h"
#include "storage/StopSignals.h"
#include "text/exitStatus.h"
#include "text/failureText.h"
#include "listReaders.h"
#include "cli/verifyFiles.h"

namespace {

// An upload that takes longer is stuck; the reader is needed for the next card.
constexpr std::chrono::minutes EXEC_TIMEOUT{5};

RootSources rootSourcesOf(const CommandLine& commandLine)
{
    // The roots named on the command line, plus the system's own unless the command line turned
    // those off.
    return {commandLine.roots, !commandLine.noSystemRoots};
}

int downloadCard(const zizu_rav::Reader& chosenReader, const CommandLine& commandLine)
{
    const zizu_rav::Reader reader = chosenReader;
    ConsoleObserver console(commandLine.output.has_value());
    try {
        // Only DownloadUnverified is handled here; any other exception from the run, a stop
        // request among them, passes up to runDownloadTool.
        runCard(std::make_unique<zizu_rav::SmartCard>(reader.ctx, reader.name, reader.cardAtr), commandLine.output,
                rootSourcesOf(commandLine), console);
    } catch (const DownloadUnverified&) {
        return EXIT_NOT_VERIFIED; // the console has named what failed and where the download is
    }
    return EXIT_COMPLETE;
}

int listAttachedReaders()
{
    const auto readers = zizu_rav::listReaders();
    // An empty list still counts as a complete run: the message only explains why nothing is
    // printed.
    if (readers.empty()) {
        std::cerr << "No reader is connected." << std::endl;
    }
    for (const auto& reader : readers) {
        std::cout << readerLine(reader) << '\n';
    }
    return EXIT_COMPLETE;
}

// The reader to download from, or null after saying why there is none.
const zizu_rav::Reader* readerToUse(const std::vector<zizu_rav::Reader>& readers,
                                    const std::optional<std::string>& name)
{
    if (!name) {
        // Without a name, a reader is taken only when it is the only one: zero readers and two or
        // more readers are both refused.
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
    // Held until this function returns, so it spans the listing of readers and the whole card run.
    const StopSignals stopSignals;
    const auto readers = zizu_rav::listReaders();
    // A single download uses only the first reader name given, while watch passes the whole list
    // to the station.
    const auto name = commandLine.readers.empty() ? std::nullopt : std::optional(commandLine.readers.front());
    const zizu_rav::Reader* reader = readerToUse(readers, name);
    if (!reader) {
        return EXIT_READER_PROBLEM;
    }
    return downloadCard(*reader, commandLine);
}

std::optional<ExecCommand> execCommandOf(const CommandLine& commandLine)
{
    if (!commandLine.exec) {
        return std::nullopt;
    }
    // Every upload gets the same five-minute limit.
    return ExecCommand(*commandLine.exec, EXEC_TIMEOUT);
}

int watch(const CommandLine& commandLine)
{
    // Without an output directory on the command line, the station writes into the current
    // directory.
    StationSettings settings{commandLine.readers, commandLine.output.value_or("."), terminalCharset(),
                             rootSourcesOf(commandLine), execCommandOf(commandLine)};
    // This check comes before StopSignals and the station start, so a missing directory ends the
    // run at once with the usage status.
    if (!std::filesystem::is_directory(settings.outputDirectory)) {
        std::cerr << "driver-card-download: --watch needs a directory to write to: " << settings.outputDirectory
                  << " is none" << std::endl;
        return EXIT_USAGE;
    }
    const StopSignals stopSignals;
    // A log reader that goes away (journald restarted) must cost lines, not the station: systemd counts a death by
    // SIGPIPE as a clean exit and would not restart it.
    std::signal(SIGPIPE, SIG_IGN);
    StationLog log(STDOUT_FILENO);
    // The station runs until the predicate reports a stop request, and what it returns becomes the
    // exit status.
    return runStation(settings, log, [] { return stopRequested(); });
}

int run(const CommandLine& commandLine)
{
    switch (commandLine.action) {
    case CommandLine::Action::HELP:
        std::cout << helpText();
        return EXIT_COMPLETE;
    case CommandLine::Action::VERSION:
        std::cout << "driver-card-download " << DRIVER_CARD_DOWNLOAD_VERSION << '\n';
        return EXIT_COMPLETE;
    case CommandLine::Action::LIST_READERS:
        return listAttachedReaders();
    case CommandLine::Action::VERIFY:
        return verifyFiles(commandLine.files, rootSourcesOf(commandLine));
    case CommandLine::Action::WATCH:
        return watch(commandLine);
    case CommandLine::Action::DOWNLOAD:
        // DOWNLOAD breaks out instead of returning, so the plain download below is what runs after
        // the switch.
        break;
    }
    return download(commandLine);
}

int refused(const UsageError& error)
{
    // The synopsis follows the message, so the user sees the accepted form right after the
    // problem.
    std::cerr << "driver-card-download: " << error.what() << '\n' << usageSynopsis();
    return EXIT_USAGE;
}

} // namespace

int runDownloadTool(const std::vector<std::string>& arguments)
{
    CommandLine commandLine;
    try {
        // Parsing has its own try, so a usage error here is refused before any action starts.
        commandLine = parseCommandLine(arguments);
    } catch (const UsageError& error) {
        return refused(error);
    }
    try {
        return run(commandLine);
    } catch (const UsageError& error) {
        return refused(error); // an --exec command that cannot be split into words
    } catch (const StopRequested& stop) {
        std::cerr << "Download abandoned, " << stop.what() << "; the card is not stamped" << std::endl;
        return stop.exitStatus();
    } catch (const std::exception& error) {
        std::cerr << failureText(error) << std::endl;
    } catch (...) {
        std::cerr << "unknown exception" << std::endl;
    }
    return EXIT_FAILURE_STATUS;
}

#include "cli/downloadTool.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <functional>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

#include <unistd.h>

#include "run/CardRun.h"
#include "cli/CommandLine.h"
#include "cli/ConsoleObserver.h"
#include "station/ExecCommand.h"
#include "text/PrintableName.h"
#include "cli/ReaderChoice.h"
#include "cli/EndNotice.h"
#include "SmartCard.h"
#include "station/Station.h"
#include "station/StationLog.h"
#include "cli/StopSignals.h"
#include "DownloadStopped.h"
#include "run/endProcess.h"
#include "text/exitStatus.h"
#include "text/failureText.h"
#include "listReaders.h"
#include "cli/dueDrivers.h"
#include "cli/stationSetup.h"
#include "cli/verifyFiles.h"
#include "Error.h"
#include "storage/outputPlace.h"
#include "text/VerificationText.h"
#include "text/stationStartText.h"

namespace {

// An upload that takes longer is stuck; the reader is needed for the next card.
constexpr std::chrono::minutes EXEC_TIMEOUT{5};
// From a stop signal until the process ends, even while the card hangs in a command.
constexpr std::chrono::milliseconds STOP_GRACE{1500};

RootSources rootSourcesOf(const CommandLine& commandLine)
{
    return {commandLine.roots, !commandLine.noSystemRoots};
}

int refused(const UsageError& error)
{
    std::cerr << "driver-card-download: " << error.what() << '\n' << usageSynopsis();
    return EXIT_USAGE;
}

// `action`'s status, or, when it fails, its failure on standard error and the failure status.
int reportingFailures(const std::function<int()>& action)
{
    try {
        return action();
    } catch (const UsageError& error) {
        return refused(error); // an --exec command that cannot be split into words
    } catch (const std::exception& error) {
        std::cerr << failureText(error) << std::endl;
    } catch (...) {
        std::cerr << "unknown exception" << std::endl;
    }
    return EXIT_FAILURE_STATUS;
}

int downloadCard(const zizu_rav::Reader& chosenReader, const CommandLine& commandLine, std::stop_token stop)
{
    const zizu_rav::Reader reader = chosenReader;
    ConsoleObserver console(commandLine.output.has_value(), commandLine.dueDays);
    try {
        runCard(std::make_unique<zizu_rav::SmartCard>(reader.ctx, reader.name, reader.cardAtr), commandLine.output,
                rootSourcesOf(commandLine), console, std::move(stop));
    } catch (const DownloadUnverified&) {
        return EXIT_NOT_VERIFIED; // the console has named what failed and where the download is
    }
    return EXIT_COMPLETE;
}

int listAttachedReaders()
{
    std::vector<zizu_rav::Reader> readers;
    try {
        readers = zizu_rav::listReaders();
    } catch (const zizu_rav::ScardServiceStoppedError&) {
        throw; // a service is running, of another version: its own words say more
    } catch (const zizu_rav::ScardServiceNotRunningError&) {
        // What a person at the machine can do about it, which the PC/SC error does not say.
        std::cerr << "The PC/SC service (pcscd) is not running. Start it with: systemctl start pcscd.socket"
                  << std::endl;
        return EXIT_FAILURE_STATUS;
    }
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
        if (readers.size() == 1) {
            return &readers.front();
        }
        std::cerr << "Exactly 1 reader must be connected!" << std::endl;
        return nullptr;
    }
    try {
        return &chooseReader(readers, *name);
    } catch (const ReaderChoiceError& problem) {
        std::cerr << problem.what() << std::endl;
        return nullptr;
    }
}

int download(const CommandLine& commandLine, std::stop_token stop)
{
    // A place the file cannot go is found out before the minutes of reading a card, which it would waste.
    if (commandLine.output) {
        checkTakesNewFiles(outputDirectoryOf(*commandLine.output));
    }
    const auto readers = zizu_rav::listReaders();
    const auto name = commandLine.readers.empty() ? std::nullopt : std::optional(commandLine.readers.front());
    const zizu_rav::Reader* reader = readerToUse(readers, name);
    if (!reader) {
        return EXIT_READER_PROBLEM;
    }
    return downloadCard(*reader, commandLine, std::move(stop));
}

struct SignalledOnExit {
    EndNotice& notice;
    ~SignalledOnExit() { notice.signal(); }
};

void sayAbandoned(int signalNumber)
{
    std::cerr << "Download abandoned, " << stoppedBy(signalNumber) << "; the card is not stamped" << std::endl;
}

// The card is read on a worker thread, so that a stop signal is answered even while the card hangs in a command
// that nothing can interrupt: the run stops at its next step, or, should it not end within the grace, the process
// ends without it.
int downloadWithStopSignals(const CommandLine& commandLine)
{
    const StopSignals stopSignals;
    EndNotice workerEnd;
    int status = EXIT_FAILURE_STATUS;
    std::jthread worker([&](std::stop_token stop) {
        status = reportingFailures([&] {
            try {
                return download(commandLine, stop);
            } catch (const merlocard::DownloadStopped&) {
                sayAbandoned(stopSignal());
                return exitStatusOfStop(stopSignal());
            }
        });
        workerEnd.signal();
    });
    if (workerEnd.awaitOr(stopSignals.wakeDescriptor(), std::nullopt)) {
        worker.join();
        return status;
    }
    worker.request_stop();
    if (workerEnd.awaitOr(-1, STOP_GRACE)) {
        worker.join();
        return status;
    }
    sayAbandoned(stopSignal());
    endProcessNow(exitStatusOfStop(stopSignal()));
}

std::optional<ExecCommand> execCommandOf(const CommandLine& commandLine)
{
    if (!commandLine.exec) {
        return std::nullopt;
    }
    return ExecCommand(*commandLine.exec, EXEC_TIMEOUT);
}

void checkStationSetup(const CommandLine& commandLine, const StationSettings& settings)
{
    checkOutputDirectory(settings.outputDirectory);
    checkRootsDirectories(commandLine.roots);
    if (commandLine.exec) {
        checkExecProgram(*commandLine.exec);
    }
}

std::string absolutePathOf(const std::string& directory)
{
    std::error_code failure;
    const auto absolute = std::filesystem::absolute(directory, failure);
    return failure ? directory : absolute.lexically_normal().string();
}

// The first lines: what the station runs with, then each root file it leaves out.
void reportStart(const CommandLine& commandLine, const StationSettings& settings, StationLog& log)
{
    const TrustedRoots trusted = loadRoots(settings.roots);
    log.write(STATION_SOURCE, stationStartText({DRIVER_CARD_DOWNLOAD_VERSION, absolutePathOf(settings.outputDirectory),
                                                commandLine.readers, trusted.roots.installed(), commandLine.exec}));
    reportSkippedRoots(settings.skippedRoots->news(trusted.skipped), log);
}

int watch(const CommandLine& commandLine)
{
    StationSettings settings{commandLine.readers, commandLine.output.value_or("."), terminalCharset(),
                             rootSourcesOf(commandLine), execCommandOf(commandLine), commandLine.dueDays};
    try {
        checkStationSetup(commandLine, settings);
    } catch (const SetupRefused& refusal) {
        std::cerr << "driver-card-download: " << refusal.what() << std::endl;
        return EXIT_USAGE;
    }
    const StopSignals stopSignals;
    // A log reader that goes away (journald restarted) must cost lines, not the station: systemd counts a death by
    // SIGPIPE as a clean exit and would not restart it.
    std::signal(SIGPIPE, SIG_IGN);
    StationLog log(STDOUT_FILENO, {settings.charset, writesToJournal(std::getenv("JOURNAL_STREAM"), STDOUT_FILENO)});
    reportStart(commandLine, settings, log);
    std::stop_source stationStop;
    EndNotice stationEnd;
    // The main thread waits in the service, where a signal cannot reach it: this one turns the signal into the
    // station's stop request as it comes.
    const std::jthread relay([&] {
        if (!stationEnd.awaitOr(stopSignals.wakeDescriptor(), std::nullopt)) {
            stationStop.request_stop();
        }
    });
    const SignalledOnExit ended{stationEnd};
    return runStation(settings, log, stationStop.get_token());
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
    case CommandLine::Action::DUE:
        return listDueDrivers(commandLine.files.empty() ? "." : commandLine.files.front(), commandLine.dueDays,
                              commandLine.dueWithin);
    case CommandLine::Action::DOWNLOAD:
        break;
    }
    return downloadWithStopSignals(commandLine);
}

} // namespace

int runDownloadTool(const std::vector<std::string>& arguments)
{
    CommandLine commandLine;
    try {
        commandLine = parseCommandLine(arguments);
    } catch (const UsageError& error) {
        return refused(error);
    }
    return reportingFailures([&] { return run(commandLine); });
}

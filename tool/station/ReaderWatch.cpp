#include "station/ReaderWatch.h"

#include <chrono>
#include <utility>

#include "DownloadStopped.h"
#include "Error.h"
#include "SmartCard.h"
#include "run/CardRun.h"
#include "station/StationCardObserver.h"
#include "station/StationWords.h"
#include "text/PrintableName.h"

namespace {

// The status wait ends with SCardCancel when the watch is asked to stop; should the request come just before the
// wait begins, the wait still ends within this, well inside the station's time to stop.
constexpr std::chrono::milliseconds MISSED_CANCEL_LIMIT{1000};

} // namespace

ReaderWatch::ReaderWatch(std::string reader, const StationSettings& settings, StationLog& log,
                         std::stop_token station)
    : reader(std::move(reader)),
      settings(settings),
      log(log),
      thread([this](std::stop_token stop) { run(std::move(stop)); }),
      stationStopping(std::move(station), [this] { thread.request_stop(); })
{
}

void ReaderWatch::requestStop(const std::string& why)
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        whyStopped = why;
    }
    thread.request_stop();
}

bool ReaderWatch::endsBy(std::chrono::steady_clock::time_point deadline) const
{
    return endFuture.wait_until(deadline) == std::future_status::ready;
}

std::string ReaderWatch::stopReason()
{
    const std::lock_guard<std::mutex> guard(lock);
    return whyStopped;
}

void ReaderWatch::cancelWait()
{
    const std::lock_guard<std::mutex> guard(lock);
    if (context) {
        try {
            context->cancel();
        } catch (const zizu_rav::ScardError&) {
            // A service that has gone has ended the wait already.
        }
    }
}

void ReaderWatch::run(std::stop_token stop)
{
    try {
        auto own = std::make_shared<zizu_rav::Context>();
        {
            const std::lock_guard<std::mutex> guard(lock);
            context = std::move(own);
        }
        const std::stop_callback wake(stop, [this] { cancelWait(); });
        watch(stop);
    } catch (const zizu_rav::ScardServiceNotRunningError&) {
        // The service has gone: the station's watcher sees that and says so.
    } catch (const zizu_rav::ScardServiceCommunicationError&) {
    } catch (const zizu_rav::ScardUnknownReaderError&) {
        // The reader has gone: likewise.
    } catch (const zizu_rav::ScardCancelledError&) {
    } catch (const std::exception& failure) {
        endedBy = failure.what();
    }
    {
        const std::lock_guard<std::mutex> guard(lock);
        context.reset();
    }
    hasEnded = true;
    end.set_value();
}

void ReaderWatch::watch(const std::stop_token& stop)
{
    zizu_rav::ReaderState known{reader};
    while (!stop.stop_requested()) {
        const auto states = zizu_rav::waitForStatusChange(*context, {known}, MISSED_CANCEL_LIMIT);
        if (!states) {
            continue;
        }
        known = states->front();
        if (known.has(zizu_rav::Reader::Status::UNKNOWN)) {
            return;
        }
        follow(known, stop);
    }
}

// A card counts as another once the service has counted an insertion or removal since it was dealt with.
void ReaderWatch::follow(const zizu_rav::ReaderState& now, const std::stop_token& stop)
{
    const bool present = now.has(zizu_rav::Reader::Status::PRESENT);
    if (cardIn && (!present || now.eventCount() != cardEvents)) {
        cardIn = false;
        report("card removed");
    }
    if (present && !cardIn) {
        cardIn = true;
        cardEvents = now.eventCount();
        report("card inserted");
        inRun = true;
        download(now.atr, stop);
        inRun = false;
    }
}

void ReaderWatch::download(const std::vector<std::uint8_t>& atr, const std::stop_token& stop)
{
    StationCardObserver observer(settings.charset, settings.dueDays);
    const bool driverCardRun = runCardReporting(atr, stop, observer);
    if (observer.rootsRead()) {
        reportSkippedRoots(settings.skippedRoots->news(observer.skippedRoots()), log);
    }
    if (driverCardRun) {
        runExecCommand(observer, stop);
    }
}

// Whether it was a driver card's run to its end, successful or not: not a card left alone, nor one stopped.
bool ReaderWatch::runCardReporting(const std::vector<std::uint8_t>& atr, const std::stop_token& stop,
                                   StationCardObserver& observer)
{
    try {
        const auto started = std::chrono::steady_clock::now();
        runCard(std::make_unique<zizu_rav::SmartCard>(context, reader, atr), settings.outputDirectory,
                settings.roots, observer, stop, CardsToRun::DRIVER_CARDS_ONLY);
        report("card downloaded: " + observer.downloadedText(std::chrono::steady_clock::now() - started),
               observer.warns() ? Priority::WARNING : Priority::INFO);
        return true;
    } catch (const NotADriverCard& other) {
        report(leftAloneText(other.cardType));
    } catch (const merlocard::DownloadStopped&) {
        report(abandonedText(stopReason(), observer.stampedSoFar()), Priority::WARNING);
    } catch (const DownloadUnverified&) {
        report(observer.unverifiedLine(), Priority::FAILURE);
        return true;
    } catch (const std::exception& failure) {
        report(cardFailedText(failure, observer.holderText(), observer.stampedSoFar(), settings.outputDirectory),
               Priority::FAILURE);
        return true;
    }
    return false;
}

void ReaderWatch::runExecCommand(const StationCardObserver& observer, const std::stop_token& stop)
{
    if (!settings.exec || stop.stop_requested()) {
        return;
    }
    const auto [path, outcome] = observer.outcome();
    const auto end = settings.exec->runFor(path, outcome, stop,
                                           [this](const std::string& line) {
                                               // The command's text must not carry a terminal escape into the log.
                                               report("command output: " + printableText(line, settings.charset));
                                           });
    if (end.how == CommandEnd::How::STOPPED) {
        report("command " + end.description() + ": " + stopReason(), Priority::WARNING);
        return;
    }
    const bool succeeded = end.how == CommandEnd::How::EXITED && end.number == 0;
    report("command " + end.description(), succeeded ? Priority::INFO : Priority::WARNING);
}

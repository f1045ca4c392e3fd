#include "station/ReaderWatch.h"

#include <chrono>
#include <utility>

#include "run/CardRun.h"
#include "Error.h"
#include "SmartCard.h"
#include "station/StationCardObserver.h"
#include "storage/StopSignals.h"
#include "text/failureText.h"

namespace {

// How long a wait lasts before it looks at the stop flags again, should SCardCancel come before the wait.
constexpr std::chrono::milliseconds WAIT_STEP{500};

} // namespace

ReaderWatch::ReaderWatch(std::string reader, const StationSettings& settings, StationLog& log,
                         const StopCheck& stationStop)
    : reader(std::move(reader)),
      settings(settings),
      log(log),
      stationStop(stationStop),
      thread(&ReaderWatch::run, this)
{
}

ReaderWatch::~ReaderWatch()
{
    stopRequested = true;
    {
        const std::lock_guard<std::mutex> lock(contextLock);
        if (context) {
            try {
                context->cancel();
            } catch (const zizu_rav::ScardError&) {
                // A service that has gone has ended the wait already.
            }
        }
    }
    thread.join();
}

void ReaderWatch::run()
{
    try {
        auto own = std::make_shared<zizu_rav::Context>();
        {
            const std::lock_guard<std::mutex> lock(contextLock);
            context = std::move(own);
        }
        watch();
    } catch (const zizu_rav::ScardServiceNotRunningError&) {
        // The service has gone: the station's watcher sees that and says so.
    } catch (const zizu_rav::ScardServiceCommunicationError&) {
    } catch (const zizu_rav::ScardUnknownReaderError&) {
        // The reader has gone: likewise.
    } catch (const zizu_rav::ScardCancelledError&) {
    } catch (const std::exception& failure) {
        endedBy = failureText(failure);
    }
    {
        const std::lock_guard<std::mutex> lock(contextLock);
        context.reset();
    }
    hasEnded = true;
}

void ReaderWatch::watch()
{
    zizu_rav::ReaderState known{reader};
    // The station's watcher ends each watch when it stops; a download in progress looks at the station's flag
    // itself.
    while (!stopRequested) {
        const auto states = zizu_rav::waitForStatusChange(*context, {known}, WAIT_STEP);
        if (!states) {
            continue;
        }
        known = states->front();
        if (known.has(zizu_rav::Reader::Status::UNKNOWN)) {
            return;
        }
        follow(known);
    }
}

// A card counts as another once the service has counted an insertion or removal since it was dealt with.
void ReaderWatch::follow(const zizu_rav::ReaderState& now)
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
        download(now.atr);
    }
}

void ReaderWatch::download(const std::vector<std::uint8_t>& atr)
{
    StationCardObserver observer([this] { return stopping(); }, settings.charset);
    try {
        const auto started = std::chrono::steady_clock::now();
        runCard(std::make_unique<zizu_rav::SmartCard>(context, reader, atr), settings.outputDirectory,
                settings.roots, observer, CardsToRun::DRIVER_CARDS_ONLY);
        report("card downloaded: " + observer.downloadedText(std::chrono::steady_clock::now() - started));
    } catch (const NotADriverCard& other) {
        report(std::string("card left alone: ") + other.what());
    } catch (const DownloadAbandoned& abandoned) {
        report(abandoned.what());
    } catch (const StopRequested& stop) {
        report(std::string("download abandoned: ") + stop.what());
    } catch (const DownloadUnverified& unverified) {
        report("card failed: " + failureText(unverified) + " (" + observer.failuresText() + ")");
    } catch (const std::exception& failure) {
        report("card failed: " + failureText(failure));
    }
    runExecCommand(observer);
}

void ReaderWatch::runExecCommand(const StationCardObserver& observer)
{
    const auto stored = observer.storedOutcome();
    if (!settings.exec || !stored || stopping()) {
        return;
    }
    report("command " + settings.exec->runFor(stored->first, stored->second).description());
}

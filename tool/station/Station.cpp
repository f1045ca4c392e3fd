/*
 * Runs the station's outer loop: it opens a PC/SC context, watches the reader list with it until
 * `stop`, and after a service failure reports it and retries about once a second. Station's `lost`
 * flag is shared by runOnce and serviceLost, so one outage gives one "lost" line and one "back"
 * line. watchReaders hands ReaderSet the reader list whenever the list-change notification fires,
 * and otherwise lets it restart ended watches after each quiet wait.
 */
#include "station/Station.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Error.h"
#include "station/ReaderSet.h"
#include "text/failureText.h"
#include "listReaders.h"
#include "readerStates.h"

namespace {

constexpr std::chrono::milliseconds WAIT_STEP{500};
constexpr std::chrono::milliseconds RETRY_INTERVAL{1000};
constexpr std::chrono::milliseconds STOP_CHECK{50};
const std::string SERVICE = "PC/SC service";

// Sleeps in 50 ms steps so that a stop request cuts a wait short; a 1000 ms pause ends within
// about 50 ms of `stop` turning true.
void pause(std::chrono::milliseconds length, const StopCheck& stop)
{
    const auto end = std::chrono::steady_clock::now() + length;
    while (!stop() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(STOP_CHECK);
    }
}

// Until `stop`; any failure of the service leaves as an exception, after every watch has let go of its context.
void watchReaders(const std::shared_ptr<zizu_rav::Context>& context, const StationSettings& settings,
                  StationLog& log, const StopCheck& stop)
{
    ReaderSet readers(settings, log, stop);
    zizu_rav::ReaderState readerList{zizu_rav::READER_LIST_NOTIFICATION};
    // Starts true so that the readers present at start are listed before the first wait.
    bool listChanged = true;
    while (!stop()) {
        if (listChanged) {
            readers.update(zizu_rav::listReaders(context));
        }
        // Waits at most WAIT_STEP, giving the state last returned, so that the next wait compares
        // against the list as last seen.
        const auto changed = zizu_rav::waitForStatusChange(*context, {readerList}, WAIT_STEP);
        listChanged = changed.has_value();
        if (changed) {
            readerList = changed->front();
        } else {
            // A timeout without a list change is when ended watches are restarted, about every 500
            // ms while the list is quiet.
            readers.restartEnded();
        }
    }
}

class Station {
public:
    Station(const StationSettings& settings, StationLog& log, const StopCheck& stop)
        : settings(settings), log(log), stop(stop)
    {
    }

    int run()
    {
        while (!stop()) {
            try {
                runOnce();
            } catch (const zizu_rav::ScardServiceStoppedError& stopped) {
                log.write(SERVICE, "speaks another version, exiting: " + failureText(stopped));
                return EXIT_FAILURE_STATUS;
            } catch (const zizu_rav::ScardError& failure) {
                // Any other service failure drops this context and its watches; the loop sleeps
                // about a second, then calls runOnce again.
                serviceLost(failure);
                pause(RETRY_INTERVAL, stop);
            }
        }
        return EXIT_COMPLETE;
    }

private:
    void runOnce()
    {
        std::shared_ptr<zizu_rav::Context> context;
        try {
            context = std::make_shared<zizu_rav::Context>();
        } catch (const zizu_rav::ScardServiceStoppedError&) {
            // Rethrown so that run() exits instead of retrying.
            throw;
        } catch (const zizu_rav::ScardServiceNotRunningError& failure) {
            // A service that is not running is reported and retried here, without unwinding into
            // run().
            serviceLost(failure);
            pause(RETRY_INTERVAL, stop);
            return;
        }
        // A context opens only once the service answers, so this is where an earlier loss is
        // reported as over.
        if (lost) {
            lost = false;
            log.write(SERVICE, "back");
        }
        watchReaders(context, settings, log, stop);
    }

    void serviceLost(const zizu_rav::ScardError& failure)
    {
        // Only the first failure of an outage is logged; retries stay silent until runOnce clears
        // `lost`.
        if (!lost) {
            lost = true;
            log.write(SERVICE, "lost: " + failureText(failure));
        }
    }

    const StationSettings& settings;
    StationLog& log;
    const StopCheck& stop;
    bool lost = false;
};

} // namespace

int runStation(const StationSettings& settings, StationLog& log, const StopCheck& stop)
{
    return Station(settings, log, stop).run();
}

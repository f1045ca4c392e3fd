/*
 * Runs the station until stop. Station owns a PC/SC context and recreates it after a service
 * failure, with a pause between attempts. watchReaders keeps one ReaderSet for the context's
 * lifetime and refreshes it when the reader list changes. ReaderSet holds one ReaderWatch per
 * watched reader, starting and ending them as readers come and go and restarting those that end. A
 * service that is lost and then comes back is logged once each way. A stopped service ends the run
 * with EXIT_SERVICE_STOPPED.
 */
#include "Station.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Error.h"
#include "ReaderWatch.h"
#include "failureText.h"
#include "listReaders.h"
#include "readerStates.h"

namespace {

constexpr std::chrono::milliseconds WAIT_STEP{500};
constexpr std::chrono::milliseconds RETRY_INTERVAL{1000};
constexpr std::chrono::milliseconds STOP_CHECK{50};
const std::string SERVICE = "PC/SC service";

bool watched(const std::string& reader, const StationSettings& settings)
{
    // An empty list watches every reader; otherwise a single substring match is enough, so "ACR"
    // matches every reader whose name contains it.
    if (settings.readerNames.empty()) {
        return true;
    }
    for (const auto& name : settings.readerNames) {
        if (reader.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void pause(std::chrono::milliseconds length, const std::atomic<bool>& stop)
{
    const auto end = std::chrono::steady_clock::now() + length;
    // Sleeping in 50 ms steps means a stop is noticed within about that time instead of after the
    // whole pause.
    while (!stop && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(STOP_CHECK);
    }
}

// The readers of one run of the service, each with its watch.
class ReaderSet {
public:
    ReaderSet(const StationSettings& settings, StationLog& log, const std::atomic<bool>& stop)
        : settings(settings), log(log), stop(stop)
    {
    }

    void update(const std::vector<zizu_rav::Reader>& readers)
    {
        // Builds the watched names from the latest listing first, so one pass can end watches for
        // readers that are gone and a second can start new ones.
        std::vector<std::string> names;
        for (const auto& reader : readers) {
            if (watched(reader.name, settings)) {
                names.push_back(reader.name);
            }
        }
        for (auto watch = watches.begin(); watch != watches.end();) {
            if (std::find(names.begin(), names.end(), watch->first) != names.end()) {
                ++watch;
                continue;
            }
            // The name is copied because the erase destroys the map key along with its
            // ReaderWatch.
            const std::string name = watch->first;
            watch = watches.erase(watch);
            log.write(name, "reader removed");
        }
        for (const auto& name : names) {
            if (!watches.contains(name)) {
                log.write(name, "reader added");
                start(name);
            }
        }
    }

    // A watch that ended while its reader is still listed starts again; a failure of its own is said once.
    void restartEnded()
    {
        for (auto& [name, watch] : watches) {
            if (!watch->ended()) {
                continue;
            }
            const std::string failure = watch->failure();
            // A failure is logged only when it differs from the last one reported for that reader,
            // so the same failure repeating on every restart is logged once. An empty failure
            // restarts silently.
            if (!failure.empty() && reportedFailures[name] != failure) {
                reportedFailures[name] = failure;
                log.write(name, "watch failed, starting it again: " + failure);
            }
            // The ended watch is destroyed before its replacement is made for the same reader.
            watch.reset();
            start(name);
        }
    }

private:
    void start(const std::string& name)
    {
        watches[name] = std::make_unique<ReaderWatch>(name, settings, log, stop);
    }

    const StationSettings& settings;
    StationLog& log;
    const std::atomic<bool>& stop;
    std::map<std::string, std::unique_ptr<ReaderWatch>> watches;
    std::map<std::string, std::string> reportedFailures;
};

// Until `stop`; any failure of the service leaves as an exception, after every watch has let go of its context.
void watchReaders(const std::shared_ptr<zizu_rav::Context>& context, const StationSettings& settings,
                  StationLog& log, const std::atomic<bool>& stop)
{
    ReaderSet readers(settings, log, stop);
    zizu_rav::ReaderState readerList{zizu_rav::READER_LIST_NOTIFICATION};
    // Starts true so the first pass lists the readers before waiting.
    bool listChanged = true;
    while (!stop) {
        if (listChanged) {
            readers.update(zizu_rav::listReaders(context));
        }
        // Waits up to 500 ms on the reader-list pseudo-state. A change becomes the new baseline
        // and triggers a fresh listing.
        const auto changed = zizu_rav::waitForStatusChange(*context, {readerList}, WAIT_STEP);
        listChanged = changed.has_value();
        if (changed) {
            readerList = changed->front();
        } else {
            // Ended watches restart only on a wait step with no list change, so a listing comes
            // before restarts.
            readers.restartEnded();
        }
    }
}

class Station {
public:
    Station(const StationSettings& settings, StationLog& log, const std::atomic<bool>& stop)
        : settings(settings), log(log), stop(stop)
    {
    }

    int run()
    {
        while (!stop) {
            try {
                runOnce();
            } catch (const zizu_rav::ScardServiceStoppedError& stopped) {
                // A stopped service ends the station with its own exit code; any other ScardError
                // is logged once and retried after a one-second pause.
                log.write(SERVICE, "speaks another version, exiting: " + failureText(stopped));
                return EXIT_SERVICE_STOPPED;
            } catch (const zizu_rav::ScardError& failure) {
                serviceLost(failure);
                pause(RETRY_INTERVAL, stop);
            }
        }
        // Returns 0 only when stop was seen between runs.
        return 0;
    }

private:
    void runOnce()
    {
        std::shared_ptr<zizu_rav::Context> context;
        try {
            context = std::make_shared<zizu_rav::Context>();
        } catch (const zizu_rav::ScardServiceStoppedError&) {
            // Rethrown so run, not runOnce, decides to exit.
            throw;
        } catch (const zizu_rav::ScardServiceNotRunningError& failure) {
            serviceLost(failure);
            pause(RETRY_INTERVAL, stop);
            // Returns without watching, and run's loop tries a new context after the pause.
            return;
        }
        // The flag is cleared only once a context is made, so "back" appears once per outage.
        if (lost) {
            lost = false;
            log.write(SERVICE, "back");
        }
        watchReaders(context, settings, log, stop);
    }

    void serviceLost(const zizu_rav::ScardError& failure)
    {
        // Only the first failure of an outage is written; later ones pass silently until the
        // service is back.
        if (!lost) {
            lost = true;
            log.write(SERVICE, "lost: " + failureText(failure));
        }
    }

    const StationSettings& settings;
    StationLog& log;
    const std::atomic<bool>& stop;
    bool lost = false;
};

} // namespace

int runStation(const StationSettings& settings, StationLog& log, const std::atomic<bool>& stop)
{
    return Station(settings, log, stop).run();
}

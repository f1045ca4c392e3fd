#include "station/Station.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Error.h"
#include "run/endProcess.h"
#include "station/ReaderSet.h"
#include "station/RetiredWatches.h"
#include "text/failureText.h"
#include "listReaders.h"
#include "readerStates.h"

namespace {

// How soon the main loop starts again a watch that ended by itself; a stop request cancels its wait at once.
constexpr std::chrono::milliseconds WAIT_STEP{1000};
constexpr std::chrono::milliseconds RETRY_INTERVAL{1000};
// From the stop request until the process ends, even while a card has stopped answering in a command.
constexpr std::chrono::milliseconds STOP_GRACE{1500};
const std::string SERVICE = "PC/SC service";
const std::string STOPPING = "the station is stopping";

// The context the main loop waits in, published for the stop request's SCardCancel; and when that came.
class CancellableWait {
public:
    explicit CancellableWait(const std::stop_token& stop)
        : onStop(stop, [this] { cancel(); })
    {
    }

    void publish(std::shared_ptr<zizu_rav::Context> waitingIn)
    {
        const std::lock_guard<std::mutex> guard(lock);
        context = std::move(waitingIn);
    }

    // Now, unless a stop was requested before.
    std::chrono::steady_clock::time_point stopRequestedAt()
    {
        const std::lock_guard<std::mutex> guard(lock);
        return requestedAt.value_or(std::chrono::steady_clock::now());
    }

private:
    void cancel()
    {
        const std::lock_guard<std::mutex> guard(lock);
        requestedAt = std::chrono::steady_clock::now();
        if (context) {
            try {
                context->cancel();
            } catch (const zizu_rav::ScardError&) {
                // A service that has gone has ended the wait already.
            }
        }
    }

    std::mutex lock;
    std::shared_ptr<zizu_rav::Context> context;
    std::optional<std::chrono::steady_clock::time_point> requestedAt;
    std::stop_callback<std::function<void()>> onStop;
};

// Until `stop`; any failure of the service leaves as an exception, with every watch retired.
void watchReaders(const std::shared_ptr<zizu_rav::Context>& context, const StationSettings& settings,
                  StationLog& log, RetiredWatches& retired, const std::stop_token& stop)
{
    ReaderSet readers(settings, log, retired, stop);
    zizu_rav::ReaderState readerList{zizu_rav::READER_LIST_NOTIFICATION};
    bool listChanged = true;
    while (!stop.stop_requested()) {
        if (listChanged) {
            readers.update(zizu_rav::listReaders(context));
        }
        std::optional<std::vector<zizu_rav::ReaderState>> changed;
        try {
            changed = zizu_rav::waitForStatusChange(*context, {readerList}, WAIT_STEP);
        } catch (const zizu_rav::ScardCancelledError&) {
            break;
        }
        listChanged = changed.has_value();
        if (changed) {
            readerList = changed->front();
        } else {
            readers.restartEnded();
            retired.joinEnded();
        }
    }
    readers.retireAll(STOPPING);
}

class Station {
public:
    Station(const StationSettings& settings, StationLog& log, std::stop_token stop)
        : settings(settings), log(log), stop(std::move(stop)), wait(this->stop)
    {
    }

    int run()
    {
        const int status = watchUntilStopped();
        const auto stuck = retired.stuckAfter(wait.stopRequestedAt() + STOP_GRACE);
        if (!stuck.empty()) {
            endWithStuckWatches(stuck, status);
        }
        return status;
    }

private:
    int watchUntilStopped()
    {
        while (!stop.stop_requested()) {
            try {
                runOnce();
            } catch (const zizu_rav::ScardServiceStoppedError& stopped) {
                log.write(SERVICE, "speaks another version, exiting: " + failureText(stopped));
                return EXIT_FAILURE_STATUS;
            } catch (const zizu_rav::ScardError& failure) {
                wait.publish(nullptr);
                serviceLost(failure);
                pause(RETRY_INTERVAL);
            }
        }
        return EXIT_COMPLETE;
    }

    void runOnce()
    {
        std::shared_ptr<zizu_rav::Context> context;
        try {
            context = std::make_shared<zizu_rav::Context>();
        } catch (const zizu_rav::ScardServiceStoppedError&) {
            throw;
        } catch (const zizu_rav::ScardServiceNotRunningError& failure) {
            serviceLost(failure);
            pause(RETRY_INTERVAL);
            return;
        }
        if (lost) {
            lost = false;
            log.write(SERVICE, "back");
        }
        wait.publish(context);
        watchReaders(context, settings, log, retired, stop);
        wait.publish(nullptr);
    }

    void pause(std::chrono::milliseconds length)
    {
        std::mutex unused;
        std::unique_lock<std::mutex> guard(unused);
        std::condition_variable_any().wait_for(guard, stop, length, [] { return false; });
    }

    void serviceLost(const zizu_rav::ScardError& failure)
    {
        if (!lost) {
            lost = true;
            log.write(SERVICE, "lost: " + failureText(failure));
        }
    }

    // A thread stuck in a card command cannot be joined, and nothing may be destroyed under it.
    [[noreturn]] void endWithStuckWatches(const std::vector<const ReaderWatch*>& stuck, int status)
    {
        for (const auto* watch : stuck) {
            log.write(watch->readerName(), watch->downloading()
                                               ? "download abandoned: the card stopped answering and " + STOPPING
                                                   + "; the card is not stamped"
                                               : "watch abandoned: it did not end in time and " + STOPPING);
        }
        endProcessNow(status);
    }

    const StationSettings& settings;
    StationLog& log;
    const std::stop_token stop;
    CancellableWait wait;
    RetiredWatches retired;
    bool lost = false;
};

} // namespace

int runStation(const StationSettings& settings, StationLog& log, std::stop_token stop)
{
    return Station(settings, log, std::move(stop)).run();
}

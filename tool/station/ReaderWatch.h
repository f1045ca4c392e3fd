#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "Context.h"
#include "readerStates.h"
#include "station/StationCardObserver.h"
#include "station/StationLog.h"
#include "station/StationSettings.h"

// One reader of the station, on a thread of its own with its own PC/SC context (pcsc-lite wants one context per
// thread): it waits for a card, downloads it once, reports, runs the --exec command, waits until the card is taken
// out, and so on. A card already in the reader when the watch starts is downloaded, since nobody can tell whether
// it was before. Ends when asked to stop, or by itself when the reader or the service goes away.
// Its thread's stop token is the one way to stop it: the status wait is cancelled, the card's run and the command
// end at their next step.
class ReaderWatch {
public:
    // Stops when `station` is requested, as when asked to.
    ReaderWatch(std::string reader, const StationSettings& settings, StationLog& log, std::stop_token station);
    // Asks the watch to stop and joins its thread.
    ~ReaderWatch() = default;
    ReaderWatch(const ReaderWatch&) = delete;
    ReaderWatch& operator=(const ReaderWatch&) = delete;

    // `why` ends the line of a download or command it cuts short.
    void requestStop(const std::string& why);
    bool ended() const { return hasEnded; }
    // Waits until the thread has ended or `deadline` has passed, whichever comes first; whether it has ended.
    bool endsBy(std::chrono::steady_clock::time_point deadline) const;
    // Once ended: why, unless the reader, the service or a stop ended it.
    const std::string& failure() const { return endedBy; }
    const std::string& readerName() const { return reader; }
    // Whether a card's run is under way, for the line of a watch that never ends.
    bool downloading() const { return inRun; }

private:
    void run(std::stop_token stop);
    void watch(const std::stop_token& stop);
    void follow(const zizu_rav::ReaderState& now, const std::stop_token& stop);
    void download(const std::vector<std::uint8_t>& atr, const std::stop_token& stop);
    // One command at a time per reader, on its thread: the next card in this reader waits for it.
    void runExecCommand(const StationCardObserver& observer, const std::stop_token& stop);
    void cancelWait();
    std::string stopReason();
    void report(const std::string& event) { log.write(reader, event); }

    const std::string reader;
    const StationSettings& settings;
    StationLog& log;
    std::string endedBy;
    std::atomic<bool> hasEnded{false};
    std::atomic<bool> inRun{false};
    std::promise<void> end;
    std::shared_future<void> endFuture = end.get_future().share();
    // Guards the context, published for the stop callback's SCardCancel, and the stop's reason.
    std::mutex lock;
    std::shared_ptr<zizu_rav::Context> context;
    std::string whyStopped = "the station is stopping";
    // The service's insertion count of the card in the reader, which has been dealt with.
    bool cardIn = false;
    std::uint16_t cardEvents = 0;
    std::jthread thread;
    std::stop_callback<std::function<void()>> stationStopping;
};

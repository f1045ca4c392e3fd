#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Context.h"
#include "station/StationCardObserver.h"
#include "station/StationLog.h"
#include "station/StationSettings.h"
#include "readerStates.h"

// One reader of the station, on a thread of its own with its own PC/SC context (pcsc-lite wants one context per
// thread): it waits for a card, downloads it once, reports, waits until the card is taken out, and so on. A card
// already in the reader when the watch starts is downloaded, since nobody can tell whether it was before.
// Ends when destroyed, or by itself when the reader or the service goes away.
class ReaderWatch {
public:
    ReaderWatch(std::string reader, const StationSettings& settings, StationLog& log,
                const StopCheck& stationStop);
    // Abandons a download in progress, wakes the wait and joins the thread.
    ~ReaderWatch();
    ReaderWatch(const ReaderWatch&) = delete;
    ReaderWatch& operator=(const ReaderWatch&) = delete;

    bool ended() const { return hasEnded; }
    // Once ended: why, unless the reader, the service or the destructor ended it.
    const std::string& failure() const { return endedBy; }

private:
    void run();
    void watch();
    void follow(const zizu_rav::ReaderState& now);
    void download(const std::vector<std::uint8_t>& atr);
    // One command at a time per reader, on its thread: the next card in this reader waits for it.
    void runExecCommand(const StationCardObserver& observer);
    bool stopping() const { return stationStop() || stopRequested; }
    void report(const std::string& event) { log.write(reader, event); }

    const std::string reader;
    const StationSettings& settings;
    StationLog& log;
    const StopCheck& stationStop;
    std::atomic<bool> stopRequested{false};
    std::string endedBy;
    std::atomic<bool> hasEnded{false};
    // Published for the destructor's SCardCancel.
    std::mutex contextLock;
    std::shared_ptr<zizu_rav::Context> context;
    // The service's insertion count of the card in the reader, which has been dealt with.
    bool cardIn = false;
    std::uint16_t cardEvents = 0;
    std::thread thread;
};

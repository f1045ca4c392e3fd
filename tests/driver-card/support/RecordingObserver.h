#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DownloadObserver.h"

namespace testsupport {

// Keeps every event that a DriverCard reports, in order.
class RecordingObserver : public merlocard::DownloadObserver {
public:
    void cardOpened(const std::vector<std::uint8_t>& atr) override { atrs.push_back(atr); }
    void fileStarted(const merlocard::FileEvent& file) override { started.push_back(file); }
    void fileDone(const merlocard::FileEvent& file) override
    {
        done.push_back(file);
        if (onDone) {
            onDone();
        }
    }
    void recordsAdded(std::span<const std::uint8_t> records) override
    {
        added.insert(added.end(), records.begin(), records.end());
    }
    void previousDownloadRead(std::optional<std::chrono::sys_seconds> previous) override
    {
        previousDownloads.push_back(previous);
    }
    void stampWritten(merlocard::Application application) override { stamps.push_back(application); }
    void signatureRefused(const merlocard::FileEvent& file) override { refused.push_back(file); }

    // The started files in the words of the one-shot run's console, so that the expectations of the tool's
    // tests serve here too.
    std::string startedLines() const;

    std::vector<std::vector<std::uint8_t>> atrs;
    std::vector<merlocard::FileEvent> started;
    std::vector<merlocard::FileEvent> done;
    std::vector<std::optional<std::chrono::sys_seconds>> previousDownloads;
    std::vector<merlocard::Application> stamps;
    std::vector<merlocard::FileEvent> refused;
    // Every record added, in the order reported.
    std::vector<std::uint8_t> added;
    // Called after each file done, while the download goes on.
    std::function<void()> onDone;
};

} // namespace testsupport

#pragma once

#include "DownloadObserver.h"
#include "storage/StopSignals.h"

// Passes a card's events on, after stopping the run there if a stop was requested. Records added are passed on
// unchecked, as their step's end follows at once; so is a written stamp: once the card is being stamped, its
// other application is stamped too.
class StopCheckingObserver : public merlocard::DownloadObserver {
public:
    explicit StopCheckingObserver(merlocard::DownloadObserver& inner)
        : inner(inner)
    {
    }

    void cardOpened(const std::vector<std::uint8_t>& atr) override
    {
        throwIfStopRequested();
        inner.cardOpened(atr);
    }
    void fileStarted(const merlocard::FileEvent& file) override
    {
        throwIfStopRequested();
        inner.fileStarted(file);
    }
    void fileDone(const merlocard::FileEvent& file) override
    {
        throwIfStopRequested();
        inner.fileDone(file);
    }
    void recordsAdded(std::span<const std::uint8_t> records) override { inner.recordsAdded(records); }
    void stampWritten(merlocard::Application application) override { inner.stampWritten(application); }
    void signatureRefused(const merlocard::FileEvent& file) override { inner.signatureRefused(file); }

private:
    merlocard::DownloadObserver& inner;
};

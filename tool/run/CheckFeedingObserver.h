/*
 * Sits between a card's download and an inner observer, forwarding each event unchanged, while
 * recordsAdded also copies the records into the DownloadCheck so its worker checks signatures
 * while the card is still being read. Both references are borrowed, so the inner observer and the
 * check must outlive this one.
 */
#pragma once

#include "run/DownloadCheck.h"
#include "DownloadObserver.h"

// Passes a card's events on, and hands the download's records, as they arrive, to its check.
class CheckFeedingObserver : public merlocard::DownloadObserver {
public:
    CheckFeedingObserver(merlocard::DownloadObserver& inner, DownloadCheck& check)
        : inner(inner), check(check)
    {
    }

    void cardOpened(const std::vector<std::uint8_t>& atr) override { inner.cardOpened(atr); }
    void fileStarted(const merlocard::FileEvent& file) override { inner.fileStarted(file); }
    void fileDone(const merlocard::FileEvent& file) override { inner.fileDone(file); }
    void recordsAdded(std::span<const std::uint8_t> records) override
    {
        // The check is fed first, so it has these records even if the inner observer throws.
        check.add(records);
        inner.recordsAdded(records);
    }
    void previousDownloadRead(std::optional<std::chrono::sys_seconds> previous) override
    {
        inner.previousDownloadRead(previous);
    }
    void stampWritten(merlocard::Application application) override { inner.stampWritten(application); }
    void signatureRefused(const merlocard::FileEvent& file) override { inner.signatureRefused(file); }

private:
    merlocard::DownloadObserver& inner;
    DownloadCheck& check;
};

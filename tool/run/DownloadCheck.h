#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "run/TrustedRoots.h"
#include "verifier/EarlySignatures.h"
#include "verifier/Report.h"

// The check of one download against the trusted roots, begun when its download begins. A thread of its own reads
// the roots, which starts the cryptography, then checks the second generation's signatures as the card gives
// them; the check of the complete download then finds most of its work done, and adds little to the run. Without
// a thread to spare, all of it is done at the end.
class DownloadCheck {
public:
    explicit DownloadCheck(RootSources sources);
    ~DownloadCheck();
    DownloadCheck(const DownloadCheck&) = delete;
    DownloadCheck& operator=(const DownloadCheck&) = delete;

    // Whole records of the download, in its order, as the card gives them.
    void add(std::span<const std::uint8_t> records);

    struct Outcome {
        merlocard::verifier::Report report;
        // Files of the roots directories that hold no root.
        std::vector<merlocard::verifier::SkippedFile> skippedRoots;
    };

    // The complete download's check; once only.
    Outcome of(std::span<const std::uint8_t> download);

private:
    void work();
    void stopWorking();

    const RootSources sources;
    std::optional<TrustedRoots> trusted;
    std::exception_ptr loadFailure;
    merlocard::verifier::EarlySignatures early;
    std::mutex handOver;
    std::condition_variable recordsHandedOver;
    std::deque<std::vector<std::uint8_t>> handedOver;
    bool finishing = false;
    std::thread worker; // last, so that it starts once everything it uses is in place
};

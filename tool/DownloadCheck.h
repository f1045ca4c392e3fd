#pragma once

#include <cstdint>
#include <future>
#include <span>
#include <vector>

#include "TrustedRoots.h"
#include "verifier/Report.h"

// The check of one download against the trusted roots, begun when its download begins. Reading the roots and
// starting the cryptography take about as long as the signatures themselves; done on a thread of their own
// while the card is read, they add nothing to the run. Without a thread to spare, they are done at the check.
class DownloadCheck {
public:
    explicit DownloadCheck(const RootSources& sources);

    struct Outcome {
        merlocard::verifier::Report report;
        // Files of the roots directories that hold no root.
        std::vector<merlocard::verifier::SkippedFile> skippedRoots;
    };

    // The download's check; once only.
    Outcome of(std::span<const std::uint8_t> download);

private:
    std::future<TrustedRoots> roots;
};

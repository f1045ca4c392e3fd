#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "DownloadObserver.h"

namespace merlocard {

// Steps of the download taken before the download itself, at the card's opening: kept with their records and
// handed on, in their order, when the download begins, as if taken then.
class RecordedSteps : public DownloadObserver {
public:
    void recordsAdded(std::span<const std::uint8_t> records) override;
    void fileDone(const FileEvent& file) override;

    // Appends each step's records to `records` and reports them and the step to `observer`.
    void replay(DownloadObserver& observer, std::vector<std::uint8_t>& records) const;

private:
    struct Step {
        std::vector<std::uint8_t> records; // none when the card refused the file
        FileEvent done;
    };
    std::vector<Step> steps;
    std::vector<std::uint8_t> pending;
};

} // namespace merlocard

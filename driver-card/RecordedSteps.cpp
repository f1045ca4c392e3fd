/*
 * Collects the records reported for a file until its fileDone, then keeps them together with that
 * event as one step, so that replay can hand every step on in its original order.
 */
#include "RecordedSteps.h"

namespace merlocard {

void RecordedSteps::recordsAdded(std::span<const std::uint8_t> records)
{
    pending.insert(pending.end(), records.begin(), records.end());
}

void RecordedSteps::fileDone(const FileEvent& file)
{
    // The moved-from vector is only valid, with unspecified contents, so it is cleared to start
    // the next file empty.
    steps.push_back({std::move(pending), file});
    pending.clear();
}

void RecordedSteps::replay(DownloadObserver& observer, std::vector<std::uint8_t>& records) const
{
    for (const Step& step : steps) {
        records.insert(records.end(), step.records.begin(), step.records.end());
        // A step without records gets only fileDone, as for a file the card refused.
        if (!step.records.empty()) {
            observer.recordsAdded(step.records);
        }
        observer.fileDone(step.done);
    }
}

} // namespace merlocard

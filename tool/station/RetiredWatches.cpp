/*
 * Holds retired watches until their threads end; only ended ones are erased, since destroying one
 * joins its thread.
 */
#include "station/RetiredWatches.h"

#include <utility>

void RetiredWatches::add(std::unique_ptr<ReaderWatch> watch)
{
    watches.push_back(std::move(watch));
}

void RetiredWatches::joinEnded()
{
    std::erase_if(watches, [](const auto& watch) { return watch->ended(); });
}

std::vector<const ReaderWatch*> RetiredWatches::stuckAfter(std::chrono::steady_clock::time_point deadline)
{
    std::vector<const ReaderWatch*> stuck;
    for (const auto& watch : watches) {
        // Each waits up to the same deadline, so the whole loop stays within it.
        if (!watch->endsBy(deadline)) {
            stuck.push_back(watch.get());
        }
    }
    joinEnded();
    return stuck;
}

/*
 * Filters the root files skipped by each reading against those already reported, under a mutex
 * shared by every reader's thread. Each file reported as new is then written to the station log as
 * a warning.
 */
#include "station/SkippedRoots.h"

#include "text/VerificationText.h"

std::vector<merlocard::verifier::SkippedFile>
SkippedRoots::news(const std::vector<merlocard::verifier::SkippedFile>& skipped)
{
    std::map<std::string, std::string> now;
    std::vector<merlocard::verifier::SkippedFile> fresh;
    const std::lock_guard guard(lock);
    for (const auto& file : skipped) {
        const auto before = said.find(file.path.string());
        // A path is new when it is unseen or its reason differs. Only `said` is consulted, not
        // `now`, so a path listed twice in one call is returned twice.
        if (before == said.end() || before->second != file.reason) {
            fresh.push_back(file);
        }
        now[file.path.string()] = file.reason;
    }
    said = std::move(now);
    return fresh;
}

void reportSkippedRoots(const std::vector<merlocard::verifier::SkippedFile>& skipped, StationLog& log)
{
    for (const auto& file : skipped) {
        log.write(ROOTS_SOURCE, "skipped " + skippedRootText(file), Priority::WARNING);
    }
}

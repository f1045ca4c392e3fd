/*
 * Keeps one ReaderWatch per listed reader whose name contains any configured fragment, or per
 * reader when none is configured. Watches are kept in one map keyed by reader name. update
 * compares the service's list with that map. restartEnded replaces the watches whose threads have
 * ended.
 */
#include "station/ReaderSet.h"

#include <algorithm>

namespace {

bool watched(const std::string& reader, const StationSettings& settings)
{
    if (settings.readerNames.empty()) {
        return true;
    }
    for (const auto& name : settings.readerNames) {
        // A substring match: the fragment "Reader" watches "Card Reader 01".
        if (reader.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

ReaderSet::ReaderSet(const StationSettings& settings, StationLog& log, const StopCheck& stop)
    : settings(settings), log(log), stop(stop)
{
}

void ReaderSet::update(const std::vector<zizu_rav::Reader>& readers)
{
    std::vector<std::string> names;
    for (const auto& reader : readers) {
        if (watched(reader.name, settings)) {
            names.push_back(reader.name);
        }
    }
    for (auto watch = watches.begin(); watch != watches.end();) {
        if (std::find(names.begin(), names.end(), watch->first) != names.end()) {
            ++watch;
            continue;
        }
        // The name is copied before erase destroys the key; destroying the watch joins its thread.
        const std::string name = watch->first;
        watch = watches.erase(watch);
        log.write(name, "reader removed");
    }
    for (const auto& name : names) {
        if (!watches.contains(name)) {
            log.write(name, "reader added");
            start(name);
        }
    }
}

void ReaderSet::restartEnded()
{
    for (auto& [name, watch] : watches) {
        if (!watch->ended()) {
            continue;
        }
        const std::string failure = watch->failure();
        // An empty failure (the reader or service went) is not logged, and neither is a repeat of
        // the last one; A, A, B logs A then B.
        if (!failure.empty() && reportedFailures[name] != failure) {
            reportedFailures[name] = failure;
            log.write(name, "watch failed, starting it again: " + failure);
        }
        // Resetting first ends the old watch before the new one opens its own context; plain
        // reassignment would construct the new watch while the old still runs.
        watch.reset();
        start(name);
    }
}

void ReaderSet::start(const std::string& name)
{
    // operator[] inserts a new reader or replaces an ended watch in place, leaving the iteration
    // in restartEnded valid.
    watches[name] = std::make_unique<ReaderWatch>(name, settings, log, stop);
}

#include "station/ReaderSet.h"

#include <algorithm>
#include <utility>

#include "station/StationWords.h"

ReaderSet::ReaderSet(const StationSettings& settings, StationLog& log, RetiredWatches& retired,
                     std::stop_token station)
    : settings(settings), log(log), retired(retired), station(std::move(station)), unmatched(settings.readerNames)
{
}

ReaderSet::~ReaderSet()
{
    retireAll("the PC/SC service has gone");
}

void ReaderSet::retireAll(const std::string& why)
{
    for (auto& [name, watch] : watches) {
        watch->requestStop(why);
        retired.add(std::move(watch));
    }
    watches.clear();
}

void ReaderSet::update(const std::vector<zizu_rav::Reader>& readers)
{
    std::vector<std::string> present;
    std::vector<std::string> names;
    for (const auto& reader : readers) {
        present.push_back(reader.name);
        if (unmatched.watches(reader.name)) {
            names.push_back(reader.name);
        }
    }
    if (const auto line = unmatched.lineFor(present, settings.charset)) {
        log.write(STATION_SOURCE, *line, Priority::WARNING);
    }
    for (auto watch = watches.begin(); watch != watches.end();) {
        if (std::find(names.begin(), names.end(), watch->first) != names.end()) {
            ++watch;
            continue;
        }
        const std::string name = watch->first;
        watch->second->requestStop("the reader was removed");
        retired.add(std::move(watch->second));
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
        if (!failure.empty() && reportedFailures[name] != failure) {
            reportedFailures[name] = failure;
            log.write(name, watchFailedText(failure), Priority::FAILURE);
        }
        retired.add(std::move(watch));
        start(name);
    }
}

void ReaderSet::start(const std::string& name)
{
    watches[name] = std::make_unique<ReaderWatch>(name, settings, log, station);
}

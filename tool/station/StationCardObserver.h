#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "run/CardRun.h"
#include "station/ExecCommand.h"

// Collects what the station's lines say of one card's run.
class StationCardObserver : public CardRunObserver {
public:
    // `charset`: that of the output, for the holder's name. `dueDays`: how long after a download its card is due.
    StationCardObserver(std::string charset, int dueDays);

    void driverRead(const merlocard::DriverID& driver) override;
    void checked(const merlocard::verifier::Report& report, const StoredDownload& download) override;
    void depotFactsKnown(const DepotFacts& facts, const merlocard::verifier::Report& report) override;

    // "<surname>, <first names>, card <number>, <generation>, <file name>, verified under <roots>, <card expiry>,
    // <previous download>, <next due>, <period covered>, <seconds> s", the words of DepotText; where a
    // second-generation root is not installed, "(warning: <what>)" after the roots.
    std::string downloadedText(std::chrono::duration<double> taken) const;
    // What the check found wrong, "; " between.
    std::string failuresText() const;
    // The file and how its check ended, once the download is stored.
    std::optional<std::pair<std::string, DownloadOutcome>> storedOutcome() const;

private:
    std::string charset;
    int dueDays;
    std::string holder;
    std::string cardNumber;
    std::optional<DepotFacts> facts;
    std::optional<merlocard::verifier::Report> report;
    std::string path;
};

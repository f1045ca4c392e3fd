#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "run/CardRun.h"
#include "station/ExecCommand.h"
#include "station/StationWords.h"

// Collects what the station's lines say of one card's run.
class StationCardObserver : public CardRunObserver {
public:
    // `charset`: that of the output, for the holder's name. `dueDays`: how long after a download its card is due.
    StationCardObserver(std::string charset, int dueDays);

    void driverRead(const merlocard::DriverID& driver) override;
    void rootFileSkipped(const merlocard::verifier::SkippedFile& file) override;
    void downloaded(const std::vector<std::uint8_t>& records) override;
    void checked(const merlocard::verifier::Report& report, const StoredDownload& download) override;
    void depotFactsKnown(const DepotFacts& facts, const merlocard::verifier::Report& report) override;
    void stampWritten(merlocard::Application application) override;
    void stamped() override;

    // "<surname>, <first names>, card <number>, <generation>, <file name>, verified under <roots>, <card expiry>,
    // <previous download>, <next due>, <period covered>, <seconds> s", the words of DepotText; where a
    // second-generation root is not installed, "(warning: <what>)" after the roots, and missingRootAdvice last.
    std::string downloadedText(std::chrono::duration<double> taken) const;
    // "<surname>, <first names>, card <number>" once the identification was read, else empty.
    std::string holderText() const;
    // What unverifiedText says of the stored download that does not verify.
    std::string unverifiedLine() const;
    Stamped stampedSoFar() const;
    // Whether the download was checked against the roots, so that `skippedRoots` is what the roots' reading found.
    bool rootsRead() const { return checking; }
    const std::vector<merlocard::verifier::SkippedFile>& skippedRoots() const { return skipped; }
    // The file and how its check ended once the download is stored; an empty path and NO_FILE when the run left
    // none.
    std::pair<std::string, DownloadOutcome> outcome() const;
    // Whether the download has a warning: it is stored and stamped, but a second-generation root is not installed.
    bool warns() const;

private:
    std::string charset;
    int dueDays;
    std::string holder;
    std::string cardNumber;
    bool checking = false;
    std::vector<merlocard::verifier::SkippedFile> skipped;
    std::optional<DepotFacts> facts;
    std::optional<merlocard::verifier::Report> report;
    std::string path;
    std::size_t stampsWritten = 0;
    bool complete = false;
};

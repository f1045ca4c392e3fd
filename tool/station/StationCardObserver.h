#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "run/CardRun.h"
#include "station/ExecCommand.h"

// The station was asked to stop, or to let go of the reader, while a card was being downloaded.
class DownloadAbandoned : public std::runtime_error {
public:
    DownloadAbandoned();
};

// Collects what the station's lines say of one card's run, and abandons the run at the next file once
// `abandon` says so: before the file is stored, so nothing is left behind and the card is not stamped.
class StationCardObserver : public CardRunObserver {
public:
    // `charset`: that of the output, for the holder's name.
    StationCardObserver(std::function<bool()> abandon, std::string charset);

    void fileStarted(const merlocard::FileEvent& file) override;
    void fileDone(const merlocard::FileEvent& file) override;
    void driverRead(const merlocard::DriverID& driver) override;
    void downloaded(const std::vector<std::uint8_t>& records) override;
    void checked(const merlocard::verifier::Report& report, const StoredDownload& download) override;

    // "<surname>, <first names>, card <number>, <generation>, <file name>, <n> records, verified, <seconds> s",
    // with "warning: <what>" instead of "verified" where a second-generation root is not installed.
    std::string downloadedText(std::chrono::duration<double> taken) const;
    // What the check found wrong, "; " between.
    std::string failuresText() const;
    // The file and how its check ended, once the download is stored.
    std::optional<std::pair<std::string, DownloadOutcome>> storedOutcome() const;

private:
    void abandonIfAsked() const;

    std::function<bool()> abandon;
    std::string charset;
    std::string holder;
    std::string cardNumber;
    std::size_t records = 0;
    std::optional<merlocard::verifier::Report> report;
    std::string path;
};

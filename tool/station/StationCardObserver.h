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
    // `charset`: that of the output, for the holder's name.
    explicit StationCardObserver(std::string charset);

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
    std::string charset;
    std::string holder;
    std::string cardNumber;
    std::size_t records = 0;
    std::optional<merlocard::verifier::Report> report;
    std::string path;
};

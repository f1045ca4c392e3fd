#pragma once

#include <chrono>
#include <string>

#include "run/CardRun.h"

// The one-shot run's console: the card's ATR and a "+" per step on standard output; a line per file, the
// driver, where the file went, the outcome and what a depot must know on standard error.
class ConsoleObserver : public CardRunObserver {
public:
    // `namesTheFile`: say where the download went, since the user chose the place. `dueDays`: how long after
    // this download the card is due again.
    ConsoleObserver(bool namesTheFile, int dueDays)
        : namesTheFile(namesTheFile),
          dueDays(dueDays)
    {
    }

    void cardOpened(const std::vector<std::uint8_t>& atr) override;
    void fileStarted(const merlocard::FileEvent& file) override;
    void fileDone(const merlocard::FileEvent& file) override;
    void signatureRefused(const merlocard::FileEvent& file) override;
    void driverRead(const merlocard::DriverID& driver) override;
    void rootFileSkipped(const merlocard::verifier::SkippedFile& file) override;
    void storeFailed(const std::error_code& error) override;
    void stored(const StoredDownload& download) override;
    void checked(const merlocard::verifier::Report& report, const StoredDownload& download) override;
    void depotFactsKnown(const DepotFacts& facts, const merlocard::verifier::Report& report) override;
    void stamped() override;

private:
    bool namesTheFile;
    int dueDays;
    std::string holder;
    std::string cardNumber;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

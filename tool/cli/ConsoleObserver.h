#pragma once

#include "run/CardRun.h"

// The one-shot run's console: the card's ATR and a "+" per step on standard output; a line per file, the
// driver, where the file went and the outcome on standard error.
class ConsoleObserver : public CardRunObserver {
public:
    // `namesTheFile`: say where the download went, since the user chose the place.
    explicit ConsoleObserver(bool namesTheFile)
        : namesTheFile(namesTheFile)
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
    void stamped() override;

private:
    bool namesTheFile;
};

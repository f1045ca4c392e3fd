#pragma once

#include "DownloadObserver.h"

// The one-shot run's console: the card's ATR and a "+" per step on standard output, a line per file on
// standard error.
class ConsoleObserver : public merlocard::DownloadObserver {
public:
    void cardOpened(const std::vector<std::uint8_t>& atr) override;
    void fileStarted(const merlocard::FileEvent& file) override;
    void fileDone(const merlocard::FileEvent& file) override;
};

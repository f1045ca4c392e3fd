#pragma once

#include "Process.h"
#include "ScratchDirectory.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// A private pcscd (scripts/pcscd-start) with one virtual reader per control
// text (format in testing/virtual-reader/ReaderSettings.h); none gives a
// daemon without readers. Stopped when the object goes away.
class PrivateDaemon {
public:
    explicit PrivateDaemon(const std::vector<std::string>& readerControls);
    ~PrivateDaemon();
    PrivateDaemon(const PrivateDaemon&) = delete;
    PrivateDaemon& operator=(const PrivateDaemon&) = delete;

    // What a client needs to reach this daemon.
    std::map<std::string, std::string> clientEnvironment() const;
    // Replaced whole, so that the reader never reads a half-written file.
    void setControl(std::size_t reader, const std::string& text) const;
    // A path in the daemon's own scratch directory, e.g. for an APDU log.
    std::filesystem::path scratchFile(const std::string& name) const;
    // The daemon's output so far (pcscd and the virtual reader's complaints).
    std::string log() const;

    // Runs a program as a client of this daemon.
    ProcessResult runClient(std::vector<std::string> argv, const std::filesystem::path& workingDirectory) const;
    // The card's last download time (05 0E) as card-peek reads it, of the only reader or of the one named;
    // nothing when it cannot.
    std::optional<std::uint32_t> lastDownloadTime(const std::optional<std::string>& reader = std::nullopt) const;
    // The same of the second-generation application; nothing when the card has none.
    std::optional<std::uint32_t> lastG2DownloadTime() const;
    // Puts a pulled card back: waits until pcscd has seen the reader empty,
    // then gives the reader a new control text (card-peek waits for the card).
    void reinsertCard(std::size_t reader, const std::string& control) const;
    // Waits until the daemon's output holds the text; false at the timeout.
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout) const;
    // Sends the signal to pcscd by its recorded pid and waits until it has gone.
    void stopWith(int signalNumber) const;
    // Starts the stopped daemon again, with these readers (their control files replaced).
    void startAgain(const std::vector<std::string>& readerControls) const;


private:
    void start(const std::vector<std::string>& readerControls) const;
    std::filesystem::path controlFile(std::size_t reader) const;
    std::filesystem::path stateDirectory() const;

    testfiles::ScratchDirectory scratch;
};

} // namespace e2e

/*
 * Reports a station download and can stop it midway. At each file's start and end, and after the
 * download, it asks the abandon callback and throws DownloadAbandoned when it says yes, which ends
 * runCard before storage or stamping. driverRead and downloaded record the holder's name, card
 * number and record summary. downloadedText joins these into one line once the file is stored.
 */
#include "StationCardObserver.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "PrintableName.h"

namespace {

constexpr std::uint8_t LATIN_1 = 1;

} // namespace

DownloadAbandoned::DownloadAbandoned()
    : std::runtime_error("download abandoned: the station is stopping or the reader has gone")
{
}

StationCardObserver::StationCardObserver(std::function<bool()> abandon, std::string charset)
    : abandon(std::move(abandon)),
      charset(std::move(charset))
{
}

void StationCardObserver::abandonIfAsked() const
{
    // The callback is consulted anew on every check, so a stop or a removed reader takes effect at
    // the next file boundary.
    if (abandon()) {
        throw DownloadAbandoned();
    }
}

void StationCardObserver::fileStarted(const merlocard::FileEvent&)
{
    abandonIfAsked();
}

void StationCardObserver::fileDone(const merlocard::FileEvent&)
{
    abandonIfAsked();
}

void StationCardObserver::driverRead(const merlocard::DriverID& driver)
{
    // Gives "surnames, prenames", each converted from the code page the card gives for it into the
    // output charset.
    holder = printableName(driver.getSurnames(), driver.getSurnamesCodePage(), charset) + ", "
        + printableName(driver.getPrenames(), driver.getPrenamesCodePage(), charset);
    // Also a number goes through the same filter: a line must never carry a control character from a card.
    cardNumber = printableName(driver.getCardNum(), LATIN_1, charset);
}

void StationCardObserver::downloaded(const std::vector<std::uint8_t>& records)
{
    // The summary is taken before the abandon check; a malformed download throws
    // std::invalid_argument from here.
    summary = summarizeDownload(records);
    abandonIfAsked();
}

std::string StationCardObserver::downloadedText(const StoredDownload& stored,
                                                std::chrono::duration<double> taken) const
{
    char seconds[32];
    // Three decimals, e.g. 2.5 seconds gives "2.500 s"; 32 bytes leave room for any practical
    // duration.
    std::snprintf(seconds, sizeof seconds, "%.3f s", taken.count());
    // Gives lines such as "SMITH, ANNA, card 123, G2 version 1, name.ddd, 42 records, 2.500 s",
    // with only the stored file's name, not its directory.
    return holder + ", card " + cardNumber + ", " + generationName(summary.generation) + ", "
        + std::filesystem::path(stored.path).filename().string() + ", " + std::to_string(summary.records)
        + " records, " + seconds;
}

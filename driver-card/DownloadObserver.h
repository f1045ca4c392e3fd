#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace merlocard {

// Where a file lies: EF ICC and EF IC under the master file, the rest in one of the card's two applications.
enum class Application { MASTER_FILE, FIRST_GENERATION, SECOND_GENERATION };

struct FileEvent {
    Application application;
    std::vector<std::uint8_t> fid;
    std::uint64_t length;
    bool isSigned;
};

// What a DriverCard reports while it works. The library prints nothing; a front end shows these events as it
// needs. Every event is reported on the thread that called the DriverCard, while its card transaction is held,
// so an observer must return quickly. Each default does nothing.
// An observer only watches: it never throws to abandon the work. A run is abandoned through the stop token given to
// the DriverCard, which ends its work with DownloadStopped at the next step.
class DownloadObserver {
public:
    virtual ~DownloadObserver() = default;

    virtual void cardOpened(const std::vector<std::uint8_t>& /*atr*/) {}
    // A file of the download list is about to be downloaded: before its selection in the first-generation
    // application, after it in the second (where a file may be absent), and for a certificate sized by its own
    // header once that header is read.
    virtual void fileStarted(const FileEvent& /*file*/) {}
    // A step of the download is over: a file of the list is downloaded, EF ICC or EF IC is handled (also when
    // the card refused it, which gives no record), or the first-generation application identification has been
    // read for the sizes of the files it determines.
    virtual void fileDone(const FileEvent& /*file*/) {}
    // The card refused to sign a file that older downloads stored unsigned; it is downloaded unsigned, and the
    // download goes on.
    virtual void signatureRefused(const FileEvent& /*file*/) {}
    // Records were added to the download, just before the step that read them is done: whole records, in the
    // order of the download's file, so that all of them together are that file. Valid during the call only.
    virtual void recordsAdded(std::span<const std::uint8_t> /*records*/) {}
    // The card's previous download, read from EF Card_Download of each application before this download's
    // records are returned: the later of the two times, or nothing when the card was never downloaded.
    virtual void previousDownloadRead(std::optional<std::chrono::sys_seconds> /*previous*/) {}
    // The time of this download is stored in the application's last-download time.
    virtual void stampWritten(Application /*application*/) {}
};

} // namespace merlocard

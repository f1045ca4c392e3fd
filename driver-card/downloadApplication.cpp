/*
 * Downloads one application of a driver card as an ApplicationLayout describes it. It selects the
 * application, or the master file, then goes through the layout's files in order, selecting,
 * sizing and reading each one. The records of recorded files are appended to the caller's buffer.
 * A file's length comes from the layout, from facts that an earlier file's lesson may fill, or
 * from a certificate header read after selection. The observer hears of each file's start,
 * records, refused signature and end. The result is the card's last download time, when readable
 * and not before the issue date.
 */
#include "downloadApplication.h"

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "DownloadStopped.h"
#include "EF.h"
#include "G2Certificate.h"
#include "cardTime.h"
#include "cardRefusal.h"
#include "fs.h"
#include "utils.h"

namespace merlocard::download {

namespace {

// SELECT of the master file by its identifier. The layer's selectMF would follow it with a selection of 3F 00
// as an EF of the current DF, which compliant cards refuse.
const zizu_rav::CommandApdu SELECT_MASTER_FILE{0x00, 0xA4, 0x00, 0x0C, zizu_rav::CommandApdu::NO_LE, {0x3F, 0x00}};

[[noreturn]] void failDownload(Application application, const std::string& reason)
{
    const char* generation = application == Application::SECOND_GENERATION ? "second" : "first";
    throw std::runtime_error(std::string("merlocard::DriverCard::downloadESMData(): Failed to download the ")
                             + generation + "-generation application: " + reason);
}

// Holds references to the caller's card, guard, layout, observer and records, so it lives only for
// one call; facts start with the layout's format, no file sizes and no issue date.
class ApplicationDownload {
public:
    ApplicationDownload(zizu_rav::SmartCard& card, zizu_rav::SmartCard::TransactionGuard& guard,
                        const ApplicationLayout& layout, DownloadObserver& observer, Bytes& records,
                        std::stop_token stop)
        : card(card), guard(guard), layout(layout), observer(observer), records(records), stop(std::move(stop)),
          facts{{}, layout.format, std::nullopt}
    {
    }

    std::optional<std::chrono::sys_seconds> run()
    {
        if (!selectApplication()) {
            return std::nullopt;
        }
        for (std::size_t index = 0; index < layout.files.size(); ++index) {
            // Stop is checked only between files, so a file being read is finished first.
            if (stop.stop_requested()) {
                throw DownloadStopped();
            }
            downloadFile(index);
        }
        // The master file keeps no download time.
        if (layout.application == Application::MASTER_FILE) {
            return std::nullopt;
        }
        return lastDownload();
    }

private:
    bool selectApplication()
    {
        if (layout.aid.empty()) {
            // A card that refuses the command still has the master file current when it has just been powered up;
            // a card that stays powered between two runs keeps its last application unless the command is sent.
            acceptedByCard([this] { card.transmit(SELECT_MASTER_FILE); });
            return true;
        }
        if (layout.presence == Presence::OPTIONAL) {
            // False when the optional application is absent, which ends the run with nothing
            // downloaded.
            return zizu_rav_merlo::fs::selectAppletOrDFIfPresent(card, layout.aid, guard);
        }
        zizu_rav_merlo::fs::selectAppletOrDF(card, layout.aid, guard);
        return true;
    }

    void downloadFile(std::size_t index)
    {
        const FileEntry& entry = layout.files[index];
        // A file with onlyAfter is skipped unless that file was read earlier in this run; files
        // that were absent, refused or skipped never enter `downloaded`.
        if (!entry.onlyAfter.empty() && !downloaded.contains(fidNumber(entry.onlyAfter))) {
            return;
        }
        std::optional<std::uint64_t> length = lengthBeforeSelection(entry);
        // Sizes from the identification exist only once a lesson has put them into facts; without
        // one, an optional file is skipped with no event and a required one fails.
        if (entry.sizeSource == SizeSource::IDENTIFICATION && !length) {
            if (entry.presence == Presence::OPTIONAL) {
                return;
            }
            failDownload(layout.application, "no length known for EF " + zizu_rav::bytes2hexstr(entry.fid));
        }
        // With its length already known, a file is announced before selection, unless the layout
        // wants announcements after selection; a certificate is announced only once its header has
        // given the length.
        const bool announcedFirst = length && !layout.announcesAfterSelection;
        if (announcedFirst) {
            announce(entry, *length);
        }
        if (!select(entry)) {
            // Only a refusal-tolerated file still reports fileDone, with no records; an absent
            // optional file reports nothing.
            if (entry.presence == Presence::REFUSAL_TOLERATED) {
                observer.fileDone(event(entry, *length));
            }
            return;
        }
        if (!length && !(length = certificateLength(entry))) {
            return;
        }
        if (!announcedFirst) {
            announce(entry, *length);
        }
        // Only the bytes this file appended are handed on. The span points into `records`, which
        // may reallocate later, so observers must copy during the call.
        const std::size_t recordsBefore = records.size();
        const Bytes content = download(entry, *length);
        downloaded.insert(fidNumber(entry.fid));
        if (records.size() > recordsBefore) {
            observer.recordsAdded(std::span(records).subspan(recordsBefore));
        }
        observer.fileDone(event(entry, *length));
        // The lesson runs after fileDone and may fill facts, so the reservation is computed again
        // with any newly known lengths.
        if (entry.lesson) {
            entry.lesson(content, facts);
            reserveForFilesAfter(index);
        }
    }

    Bytes download(const FileEntry& entry, std::uint64_t length)
    {
        // An unrecorded file is read only for its content, for a lesson, and adds nothing to
        // `records`.
        if (!entry.recorded) {
            return zizu_rav_merlo::fs::readEFBinary(card, guard, length);
        }
        if (!entry.unsignedIfRefused) {
            return esm::downloadSelectedEntry(card, guard, entry.fid, length, entry.isSigned, facts.format, records);
        }
        esm::DownloadedEntry downloaded =
            esm::downloadSelectedEntrySignedIfAccepted(card, guard, entry.fid, length, facts.format, records);
        // A refused signature is reported, and the unsigned content is still used.
        if (!downloaded.isSigned) {
            observer.signatureRefused(event(entry, length));
        }
        return std::move(downloaded.content);
    }

    std::optional<std::uint64_t> lengthBeforeSelection(const FileEntry& entry) const
    {
        switch (entry.sizeSource) {
        case SizeSource::FIXED:
            return entry.fixedLength;
        case SizeSource::IDENTIFICATION:
            // Sizes are looked up by the file identifier's number; a certificate's length stays
            // unknown until its header is read.
            if (const auto size = facts.fileSizes.find(fidNumber(entry.fid)); size != facts.fileSizes.end()) {
                return size->second;
            }
            return std::nullopt;
        case SizeSource::CERTIFICATE_HEADER:
            break;
        }
        return std::nullopt;
    }

    bool select(const FileEntry& entry)
    {
        // OPTIONAL gives false when the file is absent, REFUSAL_TOLERATED gives false on any
        // refusal, and REQUIRED throws on failure.
        switch (entry.presence) {
        case Presence::OPTIONAL:
            return zizu_rav_merlo::fs::selectEFUnderDFIfPresent(card, entry.fid, guard);
        case Presence::REFUSAL_TOLERATED:
            // Reading after a refusal would take the bytes of whatever file is current.
            return acceptedByCard([&] { zizu_rav_merlo::fs::selectEFUnderDF(card, entry.fid, guard); });
        case Presence::REQUIRED:
            break;
        }
        zizu_rav_merlo::fs::selectEFUnderDF(card, entry.fid, guard);
        return true;
    }

    std::optional<std::chrono::sys_seconds> lastDownload()
    {
        if (!zizu_rav_merlo::fs::selectEFUnderDFIfPresent(card, EF::DOWNLOAD_TIMESTAMP.fid, guard)) {
            return std::nullopt;
        }
        // bytes.at throws std::out_of_range when fewer than four bytes come back.
        const auto bytes = zizu_rav_merlo::fs::readEFBinary(card, guard, EF::DOWNLOAD_TIMESTAMP.length);
        const auto stamp = std::chrono::time_point_cast<std::chrono::seconds>(
            time::fromCardFormat({bytes.at(0), bytes.at(1), bytes.at(2), bytes.at(3)}));
        // Without a known issue date no time is returned; a stamp 1000 seconds after the epoch on
        // a card issued later is also dropped.
        if (!facts.issueDate || stamp < *facts.issueDate) {
            return std::nullopt;
        }
        return stamp;
    }

    // The length the certificate's header gives, or nothing when an optional EF holds no certificate (one that
    // was never written, for example).
    std::optional<std::uint64_t> certificateLength(const FileEntry& entry)
    {
        const auto length =
            certificate::lengthFromHeader(zizu_rav_merlo::fs::readEFBinary(card, guard, certificate::HEADER_SIZE));
        if (!length && entry.presence == Presence::REQUIRED) {
            failDownload(layout.application, "EF " + zizu_rav::bytes2hexstr(entry.fid) + " holds no certificate");
        }
        return length;
    }

    void announce(const FileEntry& entry, std::uint64_t length)
    {
        // Only recorded files, in layouts that announce files, produce fileStarted.
        if (entry.recorded && layout.announcesFiles) {
            observer.fileStarted(event(entry, length));
        }
    }

    FileEvent event(const FileEntry& entry, std::uint64_t length) const
    {
        return {layout.application, entry.fid, length, entry.isSigned};
    }

    // Room for the records of every later file whose length is known, so that the largest files are not copied
    // again and again as the download grows.
    void reserveForFilesAfter(std::size_t index)
    {
        // With 1000 bytes of records and two later recorded files of known length whose records
        // take 300 and 500 bytes, 1800 bytes are reserved; files of unknown length add nothing.
        std::size_t size = records.size();
        for (std::size_t later = index + 1; later < layout.files.size(); ++later) {
            const FileEntry& entry = layout.files[later];
            if (const auto length = lengthBeforeSelection(entry); length && entry.recorded) {
                size += esm::recordsSize(entry.fid, *length, entry.isSigned, facts.format);
            }
        }
        records.reserve(size);
    }

    zizu_rav::SmartCard& card;
    zizu_rav::SmartCard::TransactionGuard& guard;
    const ApplicationLayout& layout;
    DownloadObserver& observer;
    Bytes& records;
    const std::stop_token stop;
    CardFacts facts;
    std::set<std::uint16_t> downloaded;
};

} // namespace

std::optional<std::chrono::sys_seconds> downloadApplication(zizu_rav::SmartCard& card,
                                                            zizu_rav::SmartCard::TransactionGuard& guard,
                                                            const ApplicationLayout& layout,
                                                            DownloadObserver& observer, Bytes& records,
                                                            std::stop_token stop)
{
    // The temporary object runs once and is discarded with the call.
    return ApplicationDownload(card, guard, layout, observer, records, std::move(stop)).run();
}

} // namespace merlocard::download

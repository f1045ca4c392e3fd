/*
 * Downloads the second-generation application, when the card has one, by appending download
 * records to a caller's buffer. For one run, G2Download holds references to the card, the held
 * transaction, the progress callback and the buffer. Certificates come first because the signing
 * certificate fixes the record format every signed file uses. Then the application identification
 * is downloaded and parsed back out of the buffer to size the data files, which follow in list
 * order. A missing required certificate ends the run with an exception; a missing optional file is
 * skipped.
 */
#include "G2Download.h"

#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "EFG2.h"
#include "G2Certificate.h"
#include "G2EntryInfo.h"
#include "downloadSteps.h"
#include "esm.h"
#include "fs.h"
#include "utils.h"

namespace merlocard {

namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Presence { REQUIRED, OPTIONAL };

struct SignedFile {
    EFDescriptor descriptor;
    Presence presence;
};

// Files sized by the identification get descriptors built from the parsed sizes; the five
// version-2 files are added only with a supplement and are skipped when absent.
std::vector<SignedFile> dataFiles(const G2EntryInfo& info, const std::optional<G2V2EntryInfo>& version2)
{
    std::vector<SignedFile> files{
        {EF::G2::IDENTIFICATION, Presence::REQUIRED},
        {EF::G2::DRIVING_LICENCE_INFO, Presence::REQUIRED},
        {{EF::G2::EVENTS, info.eventsSize, true}, Presence::REQUIRED},
        {{EF::G2::FAULTS, info.faultsSize, true}, Presence::REQUIRED},
        {{EF::G2::ACTIVITIES, info.activitiesSize, true}, Presence::REQUIRED},
        {{EF::G2::VEHICLES, info.vehiclesSize, true}, Presence::REQUIRED},
        {{EF::G2::PLACES, info.placesSize, true}, Presence::REQUIRED},
        {EF::G2::CURRENT_USAGE, Presence::REQUIRED},
        {EF::G2::CONTROL_ACTIVITY, Presence::REQUIRED},
        {{EF::G2::SPECIFIC_CONDITIONS, info.specificConditionsSize, true}, Presence::REQUIRED},
        {{EF::G2::VEHICLE_UNITS, info.vehicleUnitsSize, true}, Presence::REQUIRED},
        {{EF::G2::GNSS_PLACES, info.gnssPlacesSize, true}, Presence::REQUIRED},
    };
    if (version2) {
        files.insert(files.end(), {
            {{EF::G2::PLACES_AUTHENTICATION, info.placesAuthenticationSize, true}, Presence::OPTIONAL},
            {{EF::G2::GNSS_PLACES_AUTHENTICATION, info.gnssPlacesAuthenticationSize, true}, Presence::OPTIONAL},
            {{EF::G2::BORDER_CROSSINGS, version2->borderCrossingsSize, true}, Presence::OPTIONAL},
            {{EF::G2::LOAD_UNLOAD_OPERATIONS, version2->loadUnloadOperationsSize, true}, Presence::OPTIONAL},
            {{EF::G2::LOAD_TYPE_ENTRIES, version2->loadTypeEntriesSize, true}, Presence::OPTIONAL},
        });
    }
    return files;
}

void announce(const Bytes& fid, std::uint64_t length, bool isSigned)
{
    // Progress text goes to standard error, one line per file before it is read.
    std::cerr << "Downloading G2 0x" << zizu_rav::bytes2hexstr(fid) << ", length: " << length
              << ", signed: " << (isSigned ? 1 : 0) << std::endl;
}

// The value of the record at `offset` of `records`.
Bytes valueAt(const Bytes& records, std::size_t offset)
{
    constexpr std::size_t HEADER_SIZE = 5;
    // The value length is the big-endian pair at bytes 3 and 4 of the record, and the value
    // follows the 5-byte header, so 00 11 there yields 17 bytes from offset + 5.
    const std::size_t length = std::size_t{records.at(offset + 3)} << 8 | records.at(offset + 4);
    const auto value = records.begin() + static_cast<std::ptrdiff_t>(offset + HEADER_SIZE);
    return {value, value + static_cast<std::ptrdiff_t>(length)};
}

std::size_t recordsSize(const std::vector<SignedFile>& files, const esm::RecordFormat& format)
{
    std::size_t size = 0;
    for (const auto& file : files) {
        // Counts a data record and a signature record for every listed file, optional ones
        // included, so the reservation is enough even when all are present.
        size += esm::recordSize(file.descriptor.fid, file.descriptor.length)
            + esm::recordSize(file.descriptor.fid, format.signatureSize);
    }
    return size;
}

[[noreturn]] void failDownload(const std::string& reason)
{
    throw std::runtime_error("merlocard::DriverCard::downloadESMData(): Failed to download the second-generation "
                             "application: " + reason);
}

class G2Download {
public:
    G2Download(zizu_rav::SmartCard& card, zizu_rav::SmartCard::TransactionGuard& guard,
               const std::function<void()>& progress, Bytes& result)
        : card(card), guard(guard), progress(progress), result(result)
    {
    }

    void run()
    {
        // Without the second-generation application nothing is appended and nothing is reported.
        if (!zizu_rav_merlo::fs::selectAppletOrDFIfPresent(card, TACHO_G2_APP, guard)) {
            return;
        }
        // The card's signing key decides the length of every signature that follows.
        const Bytes signingCertificate = requiredCertificate(EF::G2::CARD_SIGN_CERT);
        // From here on every signed file is downloaded with this format; an unknown curve throws
        // and ends the run.
        format = esm::g2Records(certificate::signatureSizeOfCertifiedKey(signingCertificate));
        requiredCertificate(EF::G2::CA_CERT);
        optionalCertificate(EF::G2::LINK_CERT);

        // signedFile returns where the identification's record begins in result, and valueAt reads
        // its value back from there.
        const auto info = parseG2EntryInfo(valueAt(result, *signedFile({EF::G2::APP_ID, Presence::REQUIRED})));
        std::optional<G2V2EntryInfo> version2;
        if (info.announcesVersion2()) {
            // A card that lacks the supplement is downloaded as the version 1 card it then is.
            if (const auto offset = signedFile({EF::G2::APP_ID_V2, Presence::OPTIONAL})) {
                version2 = parseG2V2EntryInfo(valueAt(result, *offset));
            }
        }
        const auto files = dataFiles(info, version2);
        // The largest files of the download follow: room for all of them at once, not by doubling.
        result.reserve(result.size() + recordsSize(files, format));
        for (const auto& file : files) {
            // The offset is not needed for the data files.
            signedFile(file);
        }
    }

private:
    bool select(const Bytes& fid, Presence presence)
    {
        // Optional files use the selection that reports absence instead of failing.
        if (presence == Presence::OPTIONAL) {
            return zizu_rav_merlo::fs::selectEFUnderDFIfPresent(card, fid, guard);
        }
        zizu_rav_merlo::fs::selectEFUnderDF(card, fid, guard);
        return true;
    }

    // The certificate in the EF, or nothing when the EF is absent or holds no certificate (an EF that was
    // never written). Its length is that of its own header.
    std::optional<Bytes> certificateIn(const Bytes& fid, Presence presence)
    {
        if (!select(fid, presence)) {
            return std::nullopt;
        }
        const auto length =
            certificate::lengthFromHeader(zizu_rav_merlo::fs::readEFBinary(card, guard, certificate::HEADER_SIZE));
        if (!length) {
            return std::nullopt;
        }
        announce(fid, *length, false);
        Bytes content = zizu_rav_merlo::fs::readEFBinary(card, guard, *length);
        // Certificates go in unsigned, with the current format's appendix; the signing certificate
        // is stored while format is still g2Records(0).
        esm::appendRecord(result, fid, format.contentAppendix, content);
        download::reportProgress(progress);
        return content;
    }

    Bytes requiredCertificate(const Bytes& fid)
    {
        auto content = certificateIn(fid, Presence::REQUIRED);
        if (!content) {
            failDownload("EF " + zizu_rav::bytes2hexstr(fid) + " holds no certificate");
        }
        return std::move(*content);
    }

    void optionalCertificate(const Bytes& fid) { certificateIn(fid, Presence::OPTIONAL); }

    // Where the file's records begin in the result, or nothing when the card lacks an optional file.
    std::optional<std::size_t> signedFile(const SignedFile& file)
    {
        const EFDescriptor& descriptor = file.descriptor;
        if (!select(descriptor.fid, file.presence)) {
            return std::nullopt;
        }
        announce(descriptor.fid, descriptor.length, true);
        // Taken before appending, so it points at this file's first record.
        const std::size_t offset = result.size();
        download::append(result,
                         esm::downloadSelectedEntrySigned(card, guard, descriptor.fid, descriptor.length, format));
        download::reportProgress(progress);
        return offset;
    }

    zizu_rav::SmartCard& card;
    zizu_rav::SmartCard::TransactionGuard& guard;
    const std::function<void()>& progress;
    Bytes& result;
    // Certificates are stored before the signing key is known; only their appendix counts then.
    esm::RecordFormat format = esm::g2Records(0);
};

} // namespace

void downloadG2Application(zizu_rav::SmartCard& card, zizu_rav::SmartCard::TransactionGuard& guard,
                           const std::function<void()>& progress, Bytes& result)
{
    // The G2Download is a temporary, so its references only need to outlive this call.
    G2Download(card, guard, progress, result).run();
}

} // namespace merlocard

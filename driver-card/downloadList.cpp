/*
 * Builds the three download layouts (master file, first- and second-generation application) as
 * ordered lists of FileEntry made from the EF descriptors, each entry with its presence, signing
 * and optional lesson. A lesson is a plain function that parses a file's content into CardFacts:
 * file sizes keyed by fidNumber, the issue date or the signature size. Order therefore matters,
 * because a teaching file must come before the files it informs. Each layout is built once, on the
 * first call of its accessor.
 */
#include "downloadList.h"

#include "BigEndian.h"
#include "DriverCardEntryInfo.h"
#include "DriverID.h"
#include "EF.h"
#include "G2Certificate.h"
#include "G2EntryInfo.h"

namespace merlocard::download {

// The first two bytes read big-endian, so the FID bytes 05 20 give 0x0520.
std::uint16_t fidNumber(const Bytes& fid)
{
    return BigEndianReader(fid).u16(0);
}

namespace {

// The aggregate follows FileEntry's field order, so reordering those fields means changing this
// list. The entry has no lesson, is recorded, and has no predecessor unless one is given.
FileEntry file(const EFDescriptor& descriptor, Presence presence = Presence::REQUIRED, Bytes onlyAfter = {})
{
    return {descriptor.fid, descriptor.sizeSource, descriptor.length, descriptor.isSigned, presence, nullptr, true,
            std::move(onlyAfter)};
}

// Read for what it teaches alone: no line, no record, no signature.
FileEntry readForItsLesson(const EFDescriptor& descriptor, Lesson lesson)
{
    FileEntry entry = file(descriptor);
    // A file that leaves no record has no signature record either.
    entry.isSigned = false;
    entry.lesson = lesson;
    entry.recorded = false;
    return entry;
}

// Older downloads stored it unsigned; a card that refuses to sign it gives it so still.
FileEntry signedWhereTheCardAgrees(FileEntry entry)
{
    entry.unsignedIfRefused = true;
    return entry;
}

FileEntry teaching(FileEntry entry, Lesson lesson)
{
    entry.lesson = lesson;
    return entry;
}

// std::map::insert keeps a size already present under the same key and does not overwrite it.
void learnFirstGenerationSizes(const Bytes& content, CardFacts& facts)
{
    const auto info = parseDriverCardEntryInfo(content);
    facts.fileSizes.insert({
        {fidNumber(EF::EVENTS.fid), info.eventsSize},
        {fidNumber(EF::FAULTS.fid), info.faultsSize},
        {fidNumber(EF::ACTIVITIES.fid), info.activitiesSize},
        {fidNumber(EF::VEHICLES.fid), info.vehiclesSize},
        {fidNumber(EF::PLACES.fid), info.placesSize},
    });
}

void learnSecondGenerationSizes(const Bytes& content, CardFacts& facts)
{
    const auto info = parseG2EntryInfo(content);
    facts.fileSizes.insert({
        {fidNumber(EF::G2::EVENTS.fid), info.eventsSize},
        {fidNumber(EF::G2::FAULTS.fid), info.faultsSize},
        {fidNumber(EF::G2::ACTIVITIES.fid), info.activitiesSize},
        {fidNumber(EF::G2::VEHICLES.fid), info.vehiclesSize},
        {fidNumber(EF::G2::PLACES.fid), info.placesSize},
        {fidNumber(EF::G2::SPECIFIC_CONDITIONS.fid), info.specificConditionsSize},
        {fidNumber(EF::G2::VEHICLE_UNITS.fid), info.vehicleUnitsSize},
        {fidNumber(EF::G2::GNSS_PLACES.fid), info.gnssPlacesSize},
        {fidNumber(EF::G2::PLACES_AUTHENTICATION.fid), info.placesAuthenticationSize},
        {fidNumber(EF::G2::GNSS_PLACES_AUTHENTICATION.fid), info.gnssPlacesAuthenticationSize},
    });
    // The version 2 identification gets its fixed size only when announced. A card that does not
    // announce it has no size for that file.
    if (info.announcesVersion2()) {
        facts.fileSizes.insert({fidNumber(EF::G2::APP_ID_V2.fid), EF::G2::APP_ID_V2.length});
    }
}

void learnVersion2Sizes(const Bytes& content, CardFacts& facts)
{
    const auto info = parseG2V2EntryInfo(content);
    facts.fileSizes.insert({
        {fidNumber(EF::G2::BORDER_CROSSINGS.fid), info.borderCrossingsSize},
        {fidNumber(EF::G2::LOAD_UNLOAD_OPERATIONS.fid), info.loadUnloadOperationsSize},
        {fidNumber(EF::G2::LOAD_TYPE_ENTRIES.fid), info.loadTypeEntriesSize},
    });
}

void learnIssueDate(const Bytes& content, CardFacts& facts)
{
    facts.issueDate = DriverID(content).getIssueDate();
}

// The card's signing key decides the length of every signature that follows.
void learnSignatureSize(const Bytes& content, CardFacts& facts)
{
    facts.format.signatureSize = certificate::signatureSizeOfCertifiedKey(content);
}

// Files that only version 2 cards have; a card lacking the version 2 identification is downloaded as the
// version 1 card it then is.
FileEntry version2File(const EFDescriptor& descriptor)
{
    return file(descriptor, Presence::OPTIONAL, EF::G2::APP_ID_V2.fid);
}

// ICC and IC lie under the master file; a card that refuses them has none.
ApplicationLayout makeMasterFile()
{
    // The fields are positional: no AID, required, first-generation format, announced before
    // selection, then EF ICC and EF IC, each tolerating a refusal.
    ApplicationLayout layout{Application::MASTER_FILE, {}, Presence::REQUIRED, esm::G1_RECORDS, false,
                             {file(EF::ICC_DATA, Presence::REFUSAL_TOLERATED), file(EF::IC_DATA, Presence::REFUSAL_TOLERATED)}};
    // Set after construction because the field follows the files vector in the aggregate.
    layout.announcesFiles = false;
    return layout;
}

ApplicationLayout makeFirstGenerationApplication()
{
    // APP_ID appears twice: first unrecorded, to learn the sizes of the later files, then as the
    // recorded entry, signed where the card agrees. Signatures keep G1_RECORDS' fixed 128 bytes.
    return {Application::FIRST_GENERATION, TACHO_APP, Presence::REQUIRED, esm::G1_RECORDS, false,
            {
                readForItsLesson(EF::APP_ID, learnFirstGenerationSizes),
                signedWhereTheCardAgrees(file(EF::APP_ID)),
                file(EF::CARD_CERT),
                file(EF::CA_CERT),
                teaching(file(EF::IDENTIFICATION), learnIssueDate),
                file(EF::DRIVERS_LICENSE_INFO),
                file(EF::EVENTS),
                file(EF::FAULTS),
                file(EF::ACTIVITIES),
                file(EF::VEHICLES),
                file(EF::PLACES),
                file(EF::CURRENT_USAGE),
                file(EF::CONTROL_ACTIVITY),
                file(EF::SPECIFIC_CONDITIONS),
            }};
}

// The format starts with signature size 0. The CARD_SIGN_CERT lesson, first in the list, sets the
// size from the card's key before any signed file. APP_ID comes before the sized files, and
// APP_ID_V2 before the version 2 files whose sizes it teaches.
ApplicationLayout makeSecondGenerationApplication()
{
    // A first-generation card lacks the application; the link certificate exists only after a change of root.
    return {Application::SECOND_GENERATION, TACHO_G2_APP, Presence::OPTIONAL, esm::g2Records(0), true,
            {
                teaching(file(EF::G2::CARD_SIGN_CERT), learnSignatureSize),
                file(EF::G2::CA_CERT),
                file(EF::G2::LINK_CERT, Presence::OPTIONAL),
                teaching(file(EF::G2::APP_ID), learnSecondGenerationSizes),
                teaching(file(EF::G2::APP_ID_V2, Presence::OPTIONAL), learnVersion2Sizes),
                teaching(file(EF::G2::IDENTIFICATION), learnIssueDate),
                file(EF::G2::DRIVING_LICENCE_INFO),
                file(EF::G2::EVENTS),
                file(EF::G2::FAULTS),
                file(EF::G2::ACTIVITIES),
                file(EF::G2::VEHICLES),
                file(EF::G2::PLACES),
                file(EF::G2::CURRENT_USAGE),
                file(EF::G2::CONTROL_ACTIVITY),
                file(EF::G2::SPECIFIC_CONDITIONS),
                file(EF::G2::VEHICLE_UNITS),
                file(EF::G2::GNSS_PLACES),
                version2File(EF::G2::PLACES_AUTHENTICATION),
                version2File(EF::G2::GNSS_PLACES_AUTHENTICATION),
                version2File(EF::G2::BORDER_CROSSINGS),
                version2File(EF::G2::LOAD_UNLOAD_OPERATIONS),
                version2File(EF::G2::LOAD_TYPE_ENTRIES),
            }};
}

} // namespace

// A function-local static is initialised once, even under concurrent first calls, and the
// reference stays valid for the rest of the program.
const ApplicationLayout& masterFile()
{
    static const ApplicationLayout layout = makeMasterFile();
    return layout;
}

const ApplicationLayout& firstGenerationApplication()
{
    static const ApplicationLayout layout = makeFirstGenerationApplication();
    return layout;
}

const ApplicationLayout& secondGenerationApplication()
{
    static const ApplicationLayout layout = makeSecondGenerationApplication();
    return layout;
}

} // namespace merlocard::download

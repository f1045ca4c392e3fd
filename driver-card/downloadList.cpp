#include "downloadList.h"

#include "BigEndian.h"
#include "DriverCardEntryInfo.h"
#include "EF.h"
#include "EFG2.h"
#include "G2Certificate.h"
#include "G2EntryInfo.h"

namespace merlocard::download {

std::uint16_t fidNumber(const Bytes& fid)
{
    return BigEndianReader(fid).u16(0);
}

namespace {

FileEntry fixed(const EFDescriptor& file)
{
    return {file.fid, SizeSource::FIXED, file.length, file.isSigned, Presence::REQUIRED};
}

FileEntry sizedByIdentification(const Bytes& fid, Presence presence = Presence::REQUIRED, Bytes onlyAfter = {})
{
    return {fid, SizeSource::IDENTIFICATION, 0, true, presence, nullptr, true, std::move(onlyAfter)};
}

FileEntry certificate(const Bytes& fid, Presence presence, Lesson lesson = nullptr)
{
    return {fid, SizeSource::CERTIFICATE_HEADER, 0, false, presence, lesson};
}

// Signed as every file of the application but ICC, IC and the certificates; older downloads stored it unsigned,
// and a card that refuses to sign it gives it so still.
FileEntry signedWhereTheCardAgrees(FileEntry entry)
{
    entry.isSigned = true;
    entry.unsignedIfRefused = true;
    return entry;
}

FileEntry teaching(FileEntry entry, Lesson lesson)
{
    entry.lesson = lesson;
    return entry;
}

void learnFirstGenerationSizes(const Bytes& content, CardFacts& facts)
{
    const auto info = parseDriverCardEntryInfo(content);
    facts.fileSizes.insert({
        {fidNumber(EF::EVENTS), info.eventsSize},
        {fidNumber(EF::FAULTS), info.faultsSize},
        {fidNumber(EF::ACTIVITIES), info.activitiesSize},
        {fidNumber(EF::VEHICLES), info.vehiclesSize},
        {fidNumber(EF::PLACES), info.placesSize},
    });
}

void learnSecondGenerationSizes(const Bytes& content, CardFacts& facts)
{
    const auto info = parseG2EntryInfo(content);
    facts.fileSizes.insert({
        {fidNumber(EF::G2::EVENTS), info.eventsSize},
        {fidNumber(EF::G2::FAULTS), info.faultsSize},
        {fidNumber(EF::G2::ACTIVITIES), info.activitiesSize},
        {fidNumber(EF::G2::VEHICLES), info.vehiclesSize},
        {fidNumber(EF::G2::PLACES), info.placesSize},
        {fidNumber(EF::G2::SPECIFIC_CONDITIONS), info.specificConditionsSize},
        {fidNumber(EF::G2::VEHICLE_UNITS), info.vehicleUnitsSize},
        {fidNumber(EF::G2::GNSS_PLACES), info.gnssPlacesSize},
        {fidNumber(EF::G2::PLACES_AUTHENTICATION), info.placesAuthenticationSize},
        {fidNumber(EF::G2::GNSS_PLACES_AUTHENTICATION), info.gnssPlacesAuthenticationSize},
    });
    if (info.announcesVersion2()) {
        facts.fileSizes.insert({fidNumber(EF::G2::APP_ID_V2.fid), EF::G2::APP_ID_V2.length});
    }
}

void learnVersion2Sizes(const Bytes& content, CardFacts& facts)
{
    const auto info = parseG2V2EntryInfo(content);
    facts.fileSizes.insert({
        {fidNumber(EF::G2::BORDER_CROSSINGS), info.borderCrossingsSize},
        {fidNumber(EF::G2::LOAD_UNLOAD_OPERATIONS), info.loadUnloadOperationsSize},
        {fidNumber(EF::G2::LOAD_TYPE_ENTRIES), info.loadTypeEntriesSize},
    });
}

// The card's signing key decides the length of every signature that follows.
void learnSignatureSize(const Bytes& content, CardFacts& facts)
{
    facts.format.signatureSize = certificate::signatureSizeOfCertifiedKey(content);
}

// Files that only version 2 cards have; a card lacking the version 2 identification is downloaded as the
// version 1 card it then is.
FileEntry version2File(const Bytes& fid)
{
    return sizedByIdentification(fid, Presence::OPTIONAL, EF::G2::APP_ID_V2.fid);
}

ApplicationLayout makeFirstGenerationApplication()
{
    FileEntry sizes = teaching(fixed(EF::APP_ID), learnFirstGenerationSizes);
    sizes.recorded = false;
    return {Application::FIRST_GENERATION, TACHO_APP, Presence::REQUIRED, esm::G1_RECORDS, false,
            {
                sizes,
                signedWhereTheCardAgrees(fixed(EF::APP_ID)),
                fixed(EF::CARD_CERT),
                fixed(EF::CA_CERT),
                fixed(EF::IDENTIFICATION),
                fixed(EF::DRIVERS_LICENSE_INFO),
                sizedByIdentification(EF::EVENTS),
                sizedByIdentification(EF::FAULTS),
                sizedByIdentification(EF::ACTIVITIES),
                sizedByIdentification(EF::VEHICLES),
                sizedByIdentification(EF::PLACES),
                fixed(EF::CURRENT_USAGE),
                fixed(EF::CONTROL_ACTIVITY),
                fixed(EF::SPECIFIC_CONDITIONS),
            }};
}

ApplicationLayout makeSecondGenerationApplication()
{
    // A first-generation card lacks the application; the link certificate exists only after a change of root.
    return {Application::SECOND_GENERATION, TACHO_G2_APP, Presence::OPTIONAL, esm::g2Records(0), true,
            {
                certificate(EF::G2::CARD_SIGN_CERT, Presence::REQUIRED, learnSignatureSize),
                certificate(EF::G2::CA_CERT, Presence::REQUIRED),
                certificate(EF::G2::LINK_CERT, Presence::OPTIONAL),
                teaching(fixed(EF::G2::APP_ID), learnSecondGenerationSizes),
                teaching(sizedByIdentification(EF::G2::APP_ID_V2.fid, Presence::OPTIONAL), learnVersion2Sizes),
                fixed(EF::G2::IDENTIFICATION),
                fixed(EF::G2::DRIVING_LICENCE_INFO),
                sizedByIdentification(EF::G2::EVENTS),
                sizedByIdentification(EF::G2::FAULTS),
                sizedByIdentification(EF::G2::ACTIVITIES),
                sizedByIdentification(EF::G2::VEHICLES),
                sizedByIdentification(EF::G2::PLACES),
                fixed(EF::G2::CURRENT_USAGE),
                fixed(EF::G2::CONTROL_ACTIVITY),
                sizedByIdentification(EF::G2::SPECIFIC_CONDITIONS),
                sizedByIdentification(EF::G2::VEHICLE_UNITS),
                sizedByIdentification(EF::G2::GNSS_PLACES),
                version2File(EF::G2::PLACES_AUTHENTICATION),
                version2File(EF::G2::GNSS_PLACES_AUTHENTICATION),
                version2File(EF::G2::BORDER_CROSSINGS),
                version2File(EF::G2::LOAD_UNLOAD_OPERATIONS),
                version2File(EF::G2::LOAD_TYPE_ENTRIES),
            }};
}

} // namespace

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

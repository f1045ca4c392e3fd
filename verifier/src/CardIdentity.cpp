/*
 * Pulls the card's identity out of the download's identification record 0520 and decides which
 * generation the download is. cardIdentityOf reads the card number, the expiry and both holder
 * names at fixed offsets of the 143-byte record. It returns nothing when neither application has a
 * record of exactly that size. generationOf relies only on whether Contents holds
 * second-generation records and whether it announces version 2.
 */
#include "CardIdentity.h"

namespace merlocard::verifier {
namespace {

constexpr std::uint16_t IDENTIFICATION = 0x0520;
constexpr std::size_t IDENTIFICATION_SIZE = 143;
constexpr std::size_t CARD_NUMBER_AT = 1;
constexpr std::size_t CARD_NUMBER_SIZE = 16;
// The expiry is four big-endian bytes at 61 to 64, counted as seconds since the Unix epoch.
constexpr std::size_t EXPIRY_AT = 61;
constexpr std::size_t SURNAME_CODE_PAGE_AT = 65;
// Each name is a code-page byte followed by 35 bytes: the surname takes 66 to 100 and the first
// names 102 to 136, all inside the 143 bytes.
constexpr std::size_t FIRST_NAMES_CODE_PAGE_AT = 101;
constexpr std::size_t NAME_SIZE = 35;

std::optional<ByteView> identificationRecord(const Contents& contents)
{
    // The second generation is tried first, and a record of the wrong size is passed over, so a
    // bad-sized G2 record falls back to G1's.
    for (const Application application : {Application::G2, Application::G1}) {
        const auto record = contents.data(application, IDENTIFICATION);
        if (record && record->size() == IDENTIFICATION_SIZE) {
            return record;
        }
    }
    return std::nullopt;
}

std::string textOf(ByteView bytes)
{
    // The bytes are copied unchanged, padding included; converting them by code page is left to
    // the printer.
    return std::string(bytes.begin(), bytes.end());
}

HolderName nameAt(ByteView record, std::size_t codePageAt)
{
    return {record[codePageAt], textOf(record.subspan(codePageAt + 1, NAME_SIZE))};
}

} // namespace

std::optional<CardIdentity> cardIdentityOf(const Contents& contents)
{
    const auto record = identificationRecord(contents);
    if (!record) {
        return std::nullopt;
    }
    return CardIdentity{Bytes(record->begin(), record->end()), textOf(record->subspan(CARD_NUMBER_AT, CARD_NUMBER_SIZE)),
                        nameAt(*record, SURNAME_CODE_PAGE_AT), nameAt(*record, FIRST_NAMES_CODE_PAGE_AT),
                        std::chrono::sys_seconds(std::chrono::seconds(bigEndian32(record->subspan(EXPIRY_AT))))};
}

Generation generationOf(const Contents& contents)
{
    if (!contents.hasGen2()) {
        return Generation::G1;
    }
    return contents.announcesVersion2() ? Generation::G2_V2 : Generation::G2_V1;
}

} // namespace merlocard::verifier

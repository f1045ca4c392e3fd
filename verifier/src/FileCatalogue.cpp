#include "FileCatalogue.h"

#include <algorithm>

namespace merlocard::verifier {
namespace {

constexpr auto M = Presence::MANDATORY;
constexpr auto O = Presence::OPTIONAL;

// ICC and IC of the master file travel with the first generation's appendix. EF Card_Download (050E) is not
// part of a download, but other downloaders store it; it is then checked like any signed file.
constexpr CatalogueEntry GEN1_FILES[]{
    {0x0002, Signing::NEVER, O},    {0x0005, Signing::NEVER, O},    {0x0501, Signing::OPTIONAL, M},
    {0xC100, Signing::NEVER, M},    {0xC108, Signing::NEVER, M},    {0x0520, Signing::ALWAYS, M},
    {0x0521, Signing::ALWAYS, M},   {0x0502, Signing::ALWAYS, M},   {0x0503, Signing::ALWAYS, M},
    {0x0504, Signing::ALWAYS, M},   {0x0505, Signing::ALWAYS, M},   {0x0506, Signing::ALWAYS, M},
    {0x0507, Signing::ALWAYS, M},   {0x0508, Signing::ALWAYS, M},   {0x0522, Signing::ALWAYS, M},
    {0x050E, Signing::ALWAYS, O},
};

// The card's authentication certificate C100 is not part of a download either; other downloaders store it.
constexpr CatalogueEntry GEN2_FILES[]{
    {0xC100, Signing::NEVER, O},    {0xC101, Signing::NEVER, M},    {0xC108, Signing::NEVER, M},
    {0xC109, Signing::NEVER, O},    {0x0501, Signing::ALWAYS, M},   {0x0525, Signing::ALWAYS, O},
    {0x0520, Signing::ALWAYS, M},   {0x0521, Signing::ALWAYS, M},   {0x0502, Signing::ALWAYS, M},
    {0x0503, Signing::ALWAYS, M},   {0x0504, Signing::ALWAYS, M},   {0x0505, Signing::ALWAYS, M},
    {0x0506, Signing::ALWAYS, M},   {0x0507, Signing::ALWAYS, M},   {0x0508, Signing::ALWAYS, M},
    {0x0522, Signing::ALWAYS, M},   {0x0523, Signing::ALWAYS, M},   {0x0524, Signing::ALWAYS, M},
    {0x0526, Signing::ALWAYS, O},  {0x0527, Signing::ALWAYS, O},  {0x0528, Signing::ALWAYS, O},
    {0x0529, Signing::ALWAYS, O},  {0x0530, Signing::ALWAYS, O},  {0x050E, Signing::ALWAYS, O},
};

} // namespace

std::span<const CatalogueEntry> catalogueOf(Application application)
{
    return application == Application::G1 ? std::span<const CatalogueEntry>(GEN1_FILES)
                                          : std::span<const CatalogueEntry>(GEN2_FILES);
}

const CatalogueEntry* findEntry(Application application, std::uint16_t fid)
{
    const auto files = catalogueOf(application);
    const auto found = std::ranges::find(files, fid, &CatalogueEntry::fid);
    return found == files.end() ? nullptr : &*found;
}

} // namespace merlocard::verifier

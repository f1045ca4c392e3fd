/*
 * Keeps the card's MF and application DFs as a map from Df to a named directory of EFs keyed by
 * FID, together with the current DF and EF. Selecting the MF or an application clears the current
 * EF, and selecting an EF searches the current DF first. The current EF is stored as a DF and FID
 * pair and is looked up again on each access.
 */
#include "FileSystem.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace simcard {
namespace {

std::map<std::uint16_t, CardFile> filesByFid(std::vector<CardFile> files)
{
    std::map<std::uint16_t, CardFile> directory;
    for (auto& file : files) {
        const auto fid = file.fid;
        // emplace keeps the first file of a repeated FID and drops the later ones.
        directory.emplace(fid, std::move(file));
    }
    return directory;
}

std::string hexFid(std::uint16_t fid)
{
    std::array<char, 5> text{};
    std::snprintf(text.data(), text.size(), "%04x", fid);
    return text.data();
}

} // namespace

FileSystem::FileSystem(std::vector<CardFile> masterFiles, std::vector<Application> applications, Selection selection)
    : selection(selection)
{
    directories.emplace(Df::MASTER, Directory{{}, filesByFid(std::move(masterFiles))});
    for (auto& application : applications) {
        directories.emplace(application.df, Directory{std::move(application.name), filesByFid(std::move(application.files))});
    }
}

void FileSystem::selectMasterFile()
{
    current = Df::MASTER;
    currentEf.reset();
}

bool FileSystem::selectApplication(const Bytes& name)
{
    // The MF is skipped, so only an application can match. The map is walked in Df order, and the
    // first matching name wins.
    const auto found = std::ranges::find_if(directories, [&name](const auto& entry) {
        return entry.first != Df::MASTER && entry.second.name == name;
    });
    if (found == directories.end()) {
        return false;
    }
    current = found->first;
    currentEf.reset();
    return true;
}

std::optional<Df> FileSystem::findDirectoryOf(std::uint16_t fid) const
{
    if (contains(current, fid)) {
        return current;
    }
    // Under lenient selection a DF also sees the MF's EFs, but only after its own, so a FID
    // present in both resolves to the DF's file.
    const bool lenientInsideDf = selection == Selection::LENIENT && current != Df::MASTER;
    if (lenientInsideDf && contains(Df::MASTER, fid)) {
        return Df::MASTER;
    }
    return std::nullopt;
}

bool FileSystem::selectElementaryFile(std::uint16_t fid)
{
    const auto df = findDirectoryOf(fid);
    if (!df) {
        return false;
    }
    // The location records where the EF was found, which may be the MF while the current DF stays
    // the application.
    currentEf = FileLocation{*df, fid};
    return true;
}

CardFile* FileSystem::currentFile()
{
    return currentEf ? &directories.at(currentEf->df).files.at(currentEf->fid) : nullptr;
}

std::optional<std::uint16_t> FileSystem::currentFileId() const
{
    return currentEf ? std::optional(currentEf->fid) : std::nullopt;
}

bool FileSystem::contains(Df df, std::uint16_t fid) const
{
    const auto directory = directories.find(df);
    return directory != directories.end() && directory->second.files.contains(fid);
}

Bytes& FileSystem::content(Df df, std::uint16_t fid)
{
    return const_cast<Bytes&>(std::as_const(*this).content(df, fid));
}

const Bytes& FileSystem::content(Df df, std::uint16_t fid) const
{
    if (!contains(df, fid)) {
        throw std::out_of_range("simcard::FileSystem::content(): the DF has no EF " + hexFid(fid));
    }
    return directories.at(df).files.at(fid).content;
}

} // namespace simcard

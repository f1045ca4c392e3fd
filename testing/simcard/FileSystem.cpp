#include "FileSystem.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace simcard {
namespace {

constexpr std::array<std::uint8_t, 6> TACHOGRAPH_AID{0xFF, 'T', 'A', 'C', 'H', 'O'};

std::map<std::uint16_t, Bytes> directoryOf(std::vector<CardFile> files)
{
    std::map<std::uint16_t, Bytes> directory;
    for (auto& file : files) {
        directory.emplace(file.fid, std::move(file.content));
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

FileSystem::FileSystem(std::vector<CardFile> masterFiles, std::vector<CardFile> tachographFiles, Selection selection)
    : masterFiles(directoryOf(std::move(masterFiles)))
    , tachographFiles(directoryOf(std::move(tachographFiles)))
    , selection(selection)
{
}

void FileSystem::selectMasterFile()
{
    currentDf = Df::MASTER;
    currentEf.reset();
}

bool FileSystem::selectApplication(const Bytes& name)
{
    if (!std::ranges::equal(name, TACHOGRAPH_AID)) {
        return false;
    }
    currentDf = Df::TACHOGRAPH;
    currentEf.reset();
    return true;
}

FileSystem::Directory& FileSystem::directory(Df df)
{
    return df == Df::MASTER ? masterFiles : tachographFiles;
}

std::optional<FileSystem::Df> FileSystem::findDirectoryOf(std::uint16_t fid) const
{
    const Directory& current = currentDf == Df::MASTER ? masterFiles : tachographFiles;
    if (current.contains(fid)) {
        return currentDf;
    }
    const bool lenientInsideDf = selection == Selection::LENIENT && currentDf == Df::TACHOGRAPH;
    if (lenientInsideDf && masterFiles.contains(fid)) {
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
    currentEf = FileLocation{*df, fid};
    return true;
}

Bytes* FileSystem::currentFile()
{
    return currentEf ? &directory(currentEf->df).at(currentEf->fid) : nullptr;
}

Bytes& FileSystem::content(std::uint16_t fid)
{
    return const_cast<Bytes&>(std::as_const(*this).content(fid));
}

const Bytes& FileSystem::content(std::uint16_t fid) const
{
    for (const Directory* owner : {&masterFiles, &tachographFiles}) {
        if (const auto found = owner->find(fid); found != owner->end()) {
            return found->second;
        }
    }
    throw std::out_of_range("simcard::FileSystem::content(): the card has no EF " + hexFid(fid));
}

} // namespace simcard

#pragma once

#include "CardFiles.h"

#include <map>
#include <optional>

namespace simcard {

// The card's MF with its EFs and DF Tachograph below it, and which DF and EF are current.
class FileSystem {
public:
    FileSystem(std::vector<CardFile> masterFiles, std::vector<CardFile> tachographFiles, Selection selection);

    void selectMasterFile();
    // False, and nothing changes, for a name other than the tachograph AID.
    bool selectApplication(const Bytes& name);
    // False, and nothing changes, when the current DF has no such EF.
    bool selectElementaryFile(std::uint16_t fid);

    // The current EF, or null when none is selected.
    Bytes* currentFile();
    const Bytes& content(std::uint16_t fid) const;
    Bytes& content(std::uint16_t fid);

private:
    using Directory = std::map<std::uint16_t, Bytes>;
    enum class Df { MASTER, TACHOGRAPH };
    struct FileLocation {
        Df df;
        std::uint16_t fid;
    };

    Directory& directory(Df df);
    std::optional<Df> findDirectoryOf(std::uint16_t fid) const;

    Directory masterFiles;
    Directory tachographFiles;
    Selection selection;
    Df currentDf = Df::MASTER;
    std::optional<FileLocation> currentEf;
};

} // namespace simcard

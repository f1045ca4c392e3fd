#pragma once

#include "CardFiles.h"

#include <map>
#include <optional>

namespace simcard {

enum class Df { MASTER, TACHOGRAPH, TACHOGRAPH_G2 };

// An application DF below the MF, selected by its name (AID).
struct Application {
    Df df;
    Bytes name;
    std::vector<CardFile> files;
};

// The card's MF with its EFs and the application DFs below it, and which DF
// and EF are current.
class FileSystem {
public:
    FileSystem(std::vector<CardFile> masterFiles, std::vector<Application> applications, Selection selection);

    void selectMasterFile();
    // False, and nothing changes, for a name that no application has.
    bool selectApplication(const Bytes& name);
    // False, and nothing changes, when the current DF has no such EF.
    bool selectElementaryFile(std::uint16_t fid);

    Df currentDf() const { return current; }
    // The current EF, or null when none is selected.
    CardFile* currentFile();
    // The current EF's identifier, when one is selected.
    std::optional<std::uint16_t> currentFileId() const;
    bool contains(Df df, std::uint16_t fid) const;
    // Throws std::out_of_range when the DF has no such EF.
    const Bytes& content(Df df, std::uint16_t fid) const;
    Bytes& content(Df df, std::uint16_t fid);

private:
    struct Directory {
        Bytes name;
        std::map<std::uint16_t, CardFile> files;
    };
    struct FileLocation {
        Df df;
        std::uint16_t fid;
    };

    std::optional<Df> findDirectoryOf(std::uint16_t fid) const;

    std::map<Df, Directory> directories;
    Selection selection;
    Df current = Df::MASTER;
    std::optional<FileLocation> currentEf;
};

} // namespace simcard

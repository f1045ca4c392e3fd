#pragma once

#include "verifier/Report.h"

#include "Records.h"

#include <map>
#include <optional>
#include <utility>

namespace merlocard::verifier {

// A data record and the signature record right after it.
struct SignedFile {
    Application application;
    std::uint16_t fid;
    ByteView data;
    ByteView signature;
};

// What the download holds, once its structure is checked.
class Contents {
public:
    // Adds a failure for every data record that appears twice, goes unsigned where it must be signed, or is
    // missing, and for every signature record that does not follow its data record.
    Contents(const std::vector<Record>& records, std::vector<Failure>& failures);

    bool hasGen2() const { return gen2; }
    // The value of the application's data record of the file (its first, if there are several).
    std::optional<ByteView> data(Application application, std::uint16_t fid) const;
    // In file order.
    const std::vector<SignedFile>& signedFiles() const { return pairs; }
    // The application's data record of the file is followed by its signature record.
    bool isSigned(Application application, std::uint16_t fid) const;
    // The second generation's application identification announces a card of version 2 or later.
    bool announcesVersion2() const;

private:
    void addRecord(const std::vector<Record>& records, std::size_t index, std::vector<Failure>& failures);
    void checkPresence(Application application, std::vector<Failure>& failures) const;

    bool gen2 = false;
    struct DataRecord {
        std::size_t index; // in the file's records
        ByteView value;
    };
    std::map<std::pair<Application, std::uint16_t>, DataRecord> dataRecords;
    std::vector<SignedFile> pairs;
};

} // namespace merlocard::verifier

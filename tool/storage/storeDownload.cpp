/*
 * Chooses between replacing and adding. No output, or an output that is not a directory, goes to
 * replaceFile, which keeps any earlier download. A directory gets a fresh name from the driver and
 * the current time through addFile.
 */
#include "storage/storeDownload.h"

#include <chrono>
#include <filesystem>

#include "storage/DownloadFileNames.h"
#include "storage/addFile.h"
#include "storage/replaceFile.h"

namespace {

const std::string DEFAULT_PATH = "./data.ddd";

StoredDownload replaceAt(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    return {path, replaceFile(path, bytes)};
}

} // namespace

StoredDownload storeDownload(const std::vector<std::uint8_t>& bytes, const std::optional<std::string>& output,
                             const merlocard::DriverID& driver, bool verified)
{
    if (!output) {
        return replaceAt(DEFAULT_PATH, bytes);
    }
    std::error_code notADirectory;
    if (!std::filesystem::is_directory(*output, notADirectory)) {
        return replaceAt(*output, bytes);
    }
    const std::string stem = downloadFileStem(driver.getPrenames(), driver.getSurnames(), driver.getCardNum(),
                                              std::chrono::system_clock::now());
    // addFile never replaces a file, so nothing earlier is kept and earlierKeptAs stays empty.
    return {addFile(*output, stem, bytes, verified ? ".ddd" : ".ddd.unverified"), std::nullopt};
}

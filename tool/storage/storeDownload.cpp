#include "storage/storeDownload.h"

#include <chrono>
#include <filesystem>
#include <utility>

#include "storage/DownloadFileNames.h"
#include "storage/addFile.h"
#include "storage/replaceFile.h"

namespace {

const std::string DEFAULT_PATH = "./data.ddd";

StoredDownload replaceAt(const std::string& path, const std::vector<std::uint8_t>& bytes, std::stop_token stop)
{
    return {path, replaceFile(path, bytes, std::move(stop))};
}

} // namespace

StoredDownload storeDownload(const std::vector<std::uint8_t>& bytes, const std::optional<std::string>& output,
                             const merlocard::DriverID& driver, bool verified, std::stop_token stop)
{
    if (!output) {
        return replaceAt(DEFAULT_PATH, bytes, std::move(stop));
    }
    std::error_code notADirectory;
    if (!std::filesystem::is_directory(*output, notADirectory)) {
        return replaceAt(*output, bytes, std::move(stop));
    }
    const std::string stem = downloadFileStem(driver.getPrenames(), driver.getSurnames(), driver.getCardNum(),
                                              std::chrono::system_clock::now());
    return {addFile(*output, stem, bytes, verified ? ".ddd" : ".ddd.unverified", std::move(stop)), std::nullopt};
}

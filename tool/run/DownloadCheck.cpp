#include "run/DownloadCheck.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "verifier/verifyDownload.h"

DownloadCheck::DownloadCheck(RootSources sources) : sources(std::move(sources))
{
    try {
        worker = std::thread(&DownloadCheck::work, this);
    } catch (const std::system_error&) {
        // No thread to spare: of() does it all.
    }
}

DownloadCheck::~DownloadCheck()
{
    stopWorking();
}

void DownloadCheck::add(std::span<const std::uint8_t> records)
{
    if (!worker.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(handOver);
        handedOver.emplace_back(records.begin(), records.end());
    }
    recordsHandedOver.notify_one();
}

DownloadCheck::Outcome DownloadCheck::of(std::span<const std::uint8_t> download)
{
    stopWorking();
    if (loadFailure) {
        std::rethrow_exception(loadFailure);
    }
    if (!trusted) {
        trusted = loadRoots(sources);
    }
    return {merlocard::verifier::verifyDownload(download, trusted->roots, early), std::move(trusted->skipped)};
}

// Records still handed over when the download is complete are left to its check, which shares them out over
// two threads; the one at hand is finished first.
void DownloadCheck::work()
{
    try {
        trusted = loadRoots(sources);
    } catch (...) {
        loadFailure = std::current_exception();
    }
    try {
        for (;;) {
            std::vector<std::uint8_t> records;
            {
                std::unique_lock lock(handOver);
                recordsHandedOver.wait(lock, [this] { return finishing || !handedOver.empty(); });
                if (finishing) {
                    return;
                }
                records = std::move(handedOver.front());
                handedOver.pop_front();
            }
            early.add(records);
        }
    } catch (const std::exception&) {
        // Whatever was not checked early, the check of the complete download checks.
    }
}

void DownloadCheck::stopWorking()
{
    if (!worker.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(handOver);
        finishing = true;
    }
    recordsHandedOver.notify_one();
    worker.join();
}

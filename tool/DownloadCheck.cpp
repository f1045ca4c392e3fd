#include "DownloadCheck.h"

#include <utility>

#include "verifier/verifyDownload.h"

// The default launch policy starts a thread, and falls back to loading at get() when none can be started.
DownloadCheck::DownloadCheck(const RootSources& sources) : roots(std::async(loadRoots, sources)) {}

DownloadCheck::Outcome DownloadCheck::of(std::span<const std::uint8_t> download)
{
    TrustedRoots trusted = roots.get();
    return {merlocard::verifier::verifyDownload(download, trusted.roots), std::move(trusted.skipped)};
}

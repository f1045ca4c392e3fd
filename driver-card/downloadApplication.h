#pragma once

#include <cstdint>
#include <stop_token>
#include <vector>

#include "DownloadObserver.h"
#include "SmartCard.h"
#include "downloadList.h"

namespace merlocard::download {

// Appends the records of the application's files to `records`, in the caller's transaction, reporting each file
// to `observer`. An optional application that the card lacks gives nothing; so does an optional file. Once `stop`
// is requested, throws DownloadStopped before the next file.
void downloadApplication(zizu_rav::SmartCard& card, zizu_rav::SmartCard::TransactionGuard& guard,
                         const ApplicationLayout& layout, DownloadObserver& observer, std::vector<std::uint8_t>& records,
                         std::stop_token stop = {});

} // namespace merlocard::download

#pragma once

#include <cstdint>
#include <vector>

#include "DownloadObserver.h"
#include "SmartCard.h"
#include "downloadList.h"

namespace merlocard::download {

// Appends the records of the layout's files (the master file's or an application's) to `records`, in the caller's
// transaction, reporting each file to `observer`. An optional application that the card lacks gives nothing; so
// does an optional file, and a file whose refusal is tolerated and that the card refused.
void downloadApplication(zizu_rav::SmartCard& card, zizu_rav::SmartCard::TransactionGuard& guard,
                         const ApplicationLayout& layout, DownloadObserver& observer, std::vector<std::uint8_t>& records);

} // namespace merlocard::download

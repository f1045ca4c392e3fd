#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

#include "DownloadObserver.h"
#include "SmartCard.h"
#include "downloadList.h"

namespace merlocard::download {

// Appends the records of the layout's files (the master file's or an application's) to `records`, in the caller's
// transaction, reporting each file to `observer`. An optional application that the card lacks gives nothing; so
// does an optional file, and a file whose refusal is tolerated and that the card refused. Once `stop` is
// requested, throws DownloadStopped before the next file.
// Returns the application's last-download time (EF Card_Download, which no download file holds): nothing when
// the card lacks the application or the file, or when the time lies before the card's issue date, as it does on
// a card never downloaded.
std::optional<std::chrono::sys_seconds> downloadApplication(zizu_rav::SmartCard& card,
                                                            zizu_rav::SmartCard::TransactionGuard& guard,
                                                            const ApplicationLayout& layout,
                                                            DownloadObserver& observer,
                                                            std::vector<std::uint8_t>& records,
                                                            std::stop_token stop = {});

} // namespace merlocard::download

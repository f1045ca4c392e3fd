#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "DriverID.h"
#include "archive/ArchiveDownloads.h"

// Where a driver stands, from the downloads of the driver's current card.
struct DriverDue {
    merlocard::DriverID driver; // as the newest download gives it
    std::chrono::sys_seconds newestDownload;
    bool newestVerified;
    // Nothing: no download of the card verified, so nothing counts.
    std::optional<std::chrono::sys_seconds> lastVerified;
    std::optional<std::chrono::sys_seconds> due;
    // Calendar days from today to the due date; negative once it is past.
    int daysLeft;
    bool overdue;
};

// A card that a renewal or a replacement superseded: the same driver holds a newer card.
struct SupersededCard {
    merlocard::DriverID driver;
    std::string newerCardNumber;
};

struct DueList {
    // Overdue drivers first, then the rest; each by due date, a driver without any verified download first.
    std::vector<DriverDue> drivers;
    std::vector<SupersededCard> superseded;
};

// Groups the downloads by driver (issuing state and the first 14 characters of the card number, which a renewal
// or a replacement keeps) and works out who is due: `dueDays` after the newest verified download of the driver's
// newest card (the latest issued). Overdue: past the due date, or within `dueWithin` days of it when given, or
// without any verified download.
DueList dueList(const std::vector<ArchiveDownload>& downloads, std::chrono::sys_seconds now, int dueDays,
                std::optional<int> dueWithin);

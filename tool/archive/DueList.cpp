/*
 * Works out from the archive's downloads which drivers are due. dueList groups the downloads by
 * driver key and then by full card number, picks each driver's current card by comparing the
 * newest download of each card with newerCard, and hands that card's downloads to dueOfCard.
 * dueOfCard finds the newest and the last verified download and derives the due date and the
 * overdue flag from them. The driver's other cards go to the superseded list, each naming the
 * current card's number, and listedBefore orders the drivers at the end.
 */
#include "archive/DueList.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace {

using namespace std::chrono;

constexpr std::size_t DRIVER_IDENTIFICATION_SIZE = 14;

using DriverKey = std::pair<std::uint8_t, std::string>;

DriverKey driverKeyOf(const merlocard::DriverID& driver)
{
    // substr with a count beyond a shorter card number takes the whole string, so such a number
    // keys on itself.
    return {driver.getIssuingMemberState(), driver.getCardNum().substr(0, DRIVER_IDENTIFICATION_SIZE)};
}

// The later issued card is the newer; on the same day, the higher replacement and renewal index.
bool newerCard(const merlocard::DriverID& a, const merlocard::DriverID& b)
{
    // Card numbers compare as strings, and only when the issue dates are equal.
    return std::tuple(a.getIssueDate(), a.getCardNum()) > std::tuple(b.getIssueDate(), b.getCardNum());
}

int calendarDays(sys_seconds from, sys_seconds to)
{
    // Flooring both ends counts calendar-day boundaries, not 24-hour spans: from 23:00 on the 1st
    // to 01:00 on the 3rd gives 2.
    return static_cast<int>((floor<days>(to) - floor<days>(from)).count());
}

DriverDue dueOfCard(const std::vector<const ArchiveDownload*>& downloads, sys_seconds now, int dueDays,
                    std::optional<int> dueWithin)
{
    const auto byDate = [](const ArchiveDownload* a, const ArchiveDownload* b) { return a->date < b->date; };
    // Never empty here: dueList creates a card's vector only when it pushes a download into it.
    const ArchiveDownload* newest = *std::ranges::max_element(downloads, byDate);
    // Until a verified download turns up, the card has no due date, daysLeft stays 0 and overdue
    // stays true.
    DriverDue due{newest->driver, newest->date, newest->verified, std::nullopt, std::nullopt, 0, true};
    for (const ArchiveDownload* download : downloads) {
        if (download->verified && (!due.lastVerified || download->date > *due.lastVerified)) {
            due.lastVerified = download->date;
        }
    }
    if (due.lastVerified) {
        // E.g. last verified at 10:30 on day D with dueDays 28: due at midnight of D+28. At D+25
        // daysLeft is 3, which is overdue with dueWithin 5 (3 <= 5); without dueWithin it is not
        // overdue until daysLeft reaches -1.
        due.due = floor<days>(*due.lastVerified) + days{dueDays};
        due.daysLeft = calendarDays(now, *due.due);
        due.overdue = dueWithin ? due.daysLeft <= *dueWithin : due.daysLeft < 0;
    }
    return due;
}

bool listedBefore(const DriverDue& a, const DriverDue& b)
{
    const auto order = [](const DriverDue& d) {
        // false sorts before true, so overdue drivers come first and drivers without a due date
        // come before dated ones. Surnames and card number break ties.
        return std::tuple(!d.overdue, d.due.has_value(), d.due.value_or(sys_seconds{}), d.driver.getSurnames(),
                          d.driver.getCardNum());
    };
    return order(a) < order(b);
}

const ArchiveDownload& newestOf(const std::vector<const ArchiveDownload*>& downloads)
{
    // On equal dates the first of them in the vector wins.
    return **std::ranges::max_element(downloads, {}, [](const ArchiveDownload* d) { return d->date; });
}

} // namespace

DueList dueList(const std::vector<ArchiveDownload>& downloads, sys_seconds now, int dueDays,
                std::optional<int> dueWithin)
{
    // Per driver, per card number, its downloads.
    std::map<DriverKey, std::map<std::string, std::vector<const ArchiveDownload*>>> cardsByDriver;
    for (const auto& download : downloads) {
        // The pointers refer to the caller's vector and are used only within this call. Only
        // DriverID copies go into the result.
        cardsByDriver[driverKeyOf(download.driver)][download.driver.getCardNum()].push_back(&download);
    }
    DueList list;
    for (const auto& [key, cards] : cardsByDriver) {
        const auto current = std::ranges::max_element(cards, [](const auto& a, const auto& b) {
            // The comparator answers "a is older than b" by asking whether b is newer, so
            // max_element yields the newest card.
            return newerCard(newestOf(b.second).driver, newestOf(a.second).driver);
        });
        list.drivers.push_back(dueOfCard(current->second, now, dueDays, dueWithin));
        for (const auto& [number, cardDownloads] : cards) {
            if (number != current->first) {
                list.superseded.push_back({newestOf(cardDownloads).driver, current->first});
            }
        }
    }
    std::ranges::sort(list.drivers, listedBefore);
    return list;
}

/*
 * Builds the short phrases a depot sees about a download. Dates come through utcDate, and day
 * counts come from daysBetween, which compares calendar days, not elapsed time.
 */
#include "text/DepotText.h"

#include "text/utcTime.h"

#include <cstdio>

namespace {

using namespace std::chrono;
using namespace merlocard::verifier;

std::string dayCount(int days)
{
    // Singular only for exactly 1; 0 and negative counts read "days".
    return std::to_string(days) + (days == 1 ? " day" : " days");
}

// The first eight hexadecimal digits: enough for a person to tell two files apart.
std::string sha256Start(const std::array<std::uint8_t, 32>& sha256)
{
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", sha256[0], sha256[1], sha256[2], sha256[3]);
    return text;
}

std::string rootText(const ChainEnd& end)
{
    const auto& provenance = end.root.provenance;
    const std::string generation = std::string(nameOf(end.application)) + " ";
    if (!provenance.file) {
        return generation + "European root (built in)";
    }
    return generation + "root file " + provenance.file->filename().string() + ", SHA-256 "
        + sha256Start(provenance.sha256);
}

// Where a second-generation chain ends at a root nobody installed, that generation's part holds only under keys
// nobody vouches for.
} // namespace

int daysBetween(sys_seconds from, sys_seconds to)
{
    // Both ends are floored to midnight UTC before subtracting. So 23:59 one day to 00:01 the next
    // counts 1, while 00:01 to 23:59 of the same day counts 0.
    return static_cast<int>((floor<days>(to) - floor<days>(from)).count());
}

std::string expiryText(sys_seconds expiry, sys_seconds now)
{
    const int left = daysBetween(now, expiry);
    // An expiry earlier on the same day still gives `left` 0, hence "expired today". Otherwise
    // `left` is negative and is negated for the count; an expiry two days back reads "2 days ago".
    if (expiry < now) {
        return left == 0 ? "card expired today" : "card expired " + utcDate(expiry) + ", " + dayCount(-left) + " ago";
    }
    if (left == 0) {
        return "card expires today";
    }
    // An expiry exactly EXPIRY_WARNING_DAYS ahead still carries the day count; one day later only
    // the date is given.
    if (left <= EXPIRY_WARNING_DAYS) {
        return "card expires " + utcDate(expiry) + ", in " + dayCount(left);
    }
    return "card expires " + utcDate(expiry);
}

std::string previousDownloadText(std::optional<sys_seconds> previous)
{
    return previous ? "previous download " + utcDate(*previous) : "never downloaded before";
}

std::string nextDueText(sys_seconds downloaded, int dueDays)
{
    return "next due " + utcDate(downloaded + days{dueDays});
}

std::string periodText(const std::optional<merlocard::ActivityPeriod>& period)
{
    if (!period) {
        return "period unknown";
    }
    return "covers " + utcDate(period->oldest) + " to " + utcDate(period->newest);
}

std::string rootsText(const Report& report)
{
    // Any failure gives "not verified" alone, whatever chain ends the report holds.
    if (report.failed()) {
        return "not verified";
    }
    std::string text = "verified under ";
    for (std::size_t i = 0; i < report.chainEnds.size(); ++i) {
        text += (i ? ", " : "") + rootText(report.chainEnds[i]);
    }
    // The second generation's chain ends at a root nobody installed.
    if (!report.missingRoots.empty()) {
        text += ", G2 not verified";
    }
    return text;
}

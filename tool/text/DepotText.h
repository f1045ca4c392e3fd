#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "activityPeriod.h"
#include "verifier/Report.h"

// The words in which the tool tells a depot what it must know of a download: when the card expires, when it was
// downloaded before, when it is next due, which days the download covers and which roots vouch for it.

// 28 calendar days: the longest the regulation allows between two downloads of a driver card, counted from the
// download rather than by days of activity, which is the safe side.
inline constexpr int DEFAULT_DUE_DAYS = 28;
// Up to this many days ahead a card's expiry is worth a warning.
inline constexpr int EXPIRY_WARNING_DAYS = 30;

// Whole calendar days (UTC) from `from` to `to`, negative when `to` lies before.
int daysBetween(std::chrono::sys_seconds from, std::chrono::sys_seconds to);

// "card expires 2027-06-30", "card expires 2027-01-02, in 20 days", "card expires today", "card expired today",
// "card expired 2026-05-31, 196 days ago".
std::string expiryText(std::chrono::sys_seconds expiry, std::chrono::sys_seconds now);
// "previous download 2026-11-20", or "never downloaded before".
std::string previousDownloadText(std::optional<std::chrono::sys_seconds> previous);
// "next due 2027-01-10": `dueDays` calendar days after the download.
std::string nextDueText(std::chrono::sys_seconds downloaded, int dueDays);
// "covers 2026-11-20 to 2026-12-12", or "period unknown".
std::string periodText(const std::optional<merlocard::ActivityPeriod>& period);
// The roots that vouch for the download: "verified under G1 European root (built in), G2 root file
// test.bin, SHA-256 1a2b3c4d"; "not verified" when anything failed; ", G2 not verified" added where a
// second-generation chain ends at a root that is not installed.
std::string rootsText(const merlocard::verifier::Report& report);

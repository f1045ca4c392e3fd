#pragma once

#include <optional>
#include <string>

// --due: one line per driver of the downloads in `directory`, overdue drivers first and marked, then a line per
// superseded card and per file that is no download. Returns 0 when nobody is overdue, 1 when anybody is, 2 when
// the directory cannot be read.
int listDueDrivers(const std::string& directory, int dueDays, std::optional<int> dueWithin);
